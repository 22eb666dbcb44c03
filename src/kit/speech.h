// Self-voicing through the desktop's speech service (speech-dispatcher). The library is
// looked for when first needed; without it, or without the service, nothing is said
// and nothing complains.
#pragma once

#include <memory>
#include <string_view>

namespace tsu {

class Speech {
 public:
  Speech();
  ~Speech();
  Speech(const Speech&) = delete;
  Speech& operator=(const Speech&) = delete;

  // Whether the service answered.
  bool Available() const;
  // Says UTF-8 text, cutting short whatever was being said.
  void Say(std::string_view utf8);
  // Stops speaking at once.
  void Cancel();

 private:
  struct Library;
  std::unique_ptr<Library> lib_;
};

}  // namespace tsu
