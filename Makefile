# Entry points for newcomers and CI. Every target installs what is missing first.
.PHONY: deps build test unit-asan demo demo-title bench fuzz lint clean install package editor

JOBS ?= $(shell nproc)
PREFIX ?= /usr/local
FUZZ_SECONDS ?= 60
FUZZ_JOBS ?= 1
CMAKE_RELEASE = cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
CMAKE_ASAN = cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTSUMUGI_SANITIZE=ON -DTSUMUGI_PLAYER=OFF

deps:
	@scripts/setup-deps

build: deps
	@$(CMAKE_RELEASE) >/dev/null
	@ninja -C build/release -j$(JOBS)

# Unit, scenario, end-to-end and fuzz-corpus tests, then the unit tests and corpus
# replays again under AddressSanitizer and UndefinedBehaviorSanitizer: a header per phase,
# failures as they happen, one summary at the end (full output in each build's test.log).
test: deps
	@scripts/run-tests $(JOBS)

unit-asan: deps
	@$(CMAKE_ASAN) >/dev/null
	@ninja -C build/asan -j$(JOBS)
	@ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --test-dir build/asan --output-on-failure -j$(JOBS)

# Builds the demo title from demo/ with our own tools and plays it: in a window when a
# display exists, otherwise headless to the end, writing screenshots.
# Only the player and the toolchain: a first run need not wait for the tests.
demo: deps
	@$(CMAKE_RELEASE) >/dev/null
	@ninja -C build/release -j$(JOBS) tsumugi tsumugi-tool
	@scripts/run-demo build/release

demo-title: build
	@scripts/build-demo build/release out/demo

bench: deps
	@cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTSUMUGI_BENCH=ON -DTSUMUGI_TESTS=OFF >/dev/null
	@ninja -C build/bench -j$(JOBS)
	@scripts/run-benches build/bench

fuzz: deps
	@CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTSUMUGI_FUZZ=ON -DTSUMUGI_TESTS=OFF -DTSUMUGI_PLAYER=OFF >/dev/null
	@ninja -C build/fuzz -j$(JOBS)
	@scripts/run-fuzzers build/fuzz $(FUZZ_SECONDS) $(FUZZ_JOBS)

# Mutated copies of the demo played under the sanitizers in build/soak, and the player
# killed during saves; a report by class, non-zero on any finding (see docs/cli.md).
.PHONY: soak
SOAK_MINUTES ?= 10
SOAK_SEED ?= 1
soak: deps
	@SOAK_MINUTES=$(SOAK_MINUTES) SOAK_SEED=$(SOAK_SEED) JOBS=$(JOBS) scripts/soak

lint:
	@scripts/lint .

# The player in a web browser: scripts/setup-web builds its libraries for WebAssembly once
# (cached in ~/.cache/tsumugi-web), then the player, the page, its fonts and the demo title
# go into out/web/. `make web-serve` serves them on http://127.0.0.1:8031/ (open
# index.html?title=demo/ for the demo, or pick a title folder on the page).
.PHONY: web web-serve
WEB_PORT ?= 8031
web: deps
	@$(CMAKE_RELEASE) >/dev/null
	@ninja -C build/release -j$(JOBS) tsumugi tsumugi-tool
	@JOBS=$(JOBS) scripts/build-web build/release out/web

web-serve: web
	@echo "serving out/web on http://127.0.0.1:$(WEB_PORT)/index.html?title=demo/ (Ctrl+C ends)"
	@cd out/web && python3 -m http.server $(WEB_PORT) --bind 127.0.0.1

# The VS Code extension (dist/editor/vscode/) as out/tsumugi-script.vsix. The packager,
# npm's @vscode/vsce, is installed into build/editor-tools on first use.
EDITOR_TOOLS = build/editor-tools
editor:
	@scripts/setup-deps editor
	@mkdir -p $(EDITOR_TOOLS) out
	@[ -x $(EDITOR_TOOLS)/node_modules/.bin/vsce ] || \
	  npm install --prefix $(EDITOR_TOOLS) --no-audit --no-fund --loglevel=error @vscode/vsce@3 >/dev/null
	@cd dist/editor/vscode && $(CURDIR)/$(EDITOR_TOOLS)/node_modules/.bin/vsce package --no-dependencies \
	  --out $(CURDIR)/out/tsumugi-script.vsix

# The player, the toolchain, the desktop entry, the icon and the manual page under PREFIX
# (DESTDIR stages them, as packagers expect).
install: deps
	@$(CMAKE_RELEASE) >/dev/null
	@ninja -C build/release -j$(JOBS) tsumugi tsumugi-tool
	@DESTDIR=$(DESTDIR) cmake --install build/release --prefix $(PREFIX)

# A Debian package of the same files under /usr, in out/.
package: deps
	@$(CMAKE_RELEASE) >/dev/null
	@ninja -C build/release -j$(JOBS) tsumugi tsumugi-tool
	@scripts/make-deb build/release out

clean:
	rm -rf build out
