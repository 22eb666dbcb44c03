// The page's JavaScript that SDL's browser port calls without asking the linker for it:
// the AudioContext resumed at the first gesture, and the calls back into the program.
mergeInto(LibraryManager.library, {
  tsumugi_sdl_deps__deps: ['$autoResumeAudioContext', '$dynCall'],
  tsumugi_sdl_deps: function() {},
});
