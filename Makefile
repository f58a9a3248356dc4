# Front door of the suite. `make run` and `make test` do all set-up on a fresh Debian 12 machine.
BUILD      ?= build
ASAN_BUILD ?= build-asan
JOBS       ?= $(shell nproc)
FUZZ_SECONDS ?= 15
# Tests run more at a time than there are cores: most of them wait (on child programs, test
# servers, windows, a program's own timers) far more than they compute. On 2 cores the release
# tests took 160 s at -j 2 (CPU 18% busy), 76 s at -j 4 and 53 s at -j 8, where the tests sharing
# the launcher's objects (one at a time) set the floor. The sanitizer's tests compute more: 432 s
# at -j 2, 255 s at -j 4 with the cores busy, no faster beyond.
TEST_JOBS ?= $(shell echo $$(( $(JOBS) * 4 )))
ASAN_TEST_JOBS ?= $(shell echo $$(( $(JOBS) * 2 )))
CMAKE_FLAGS ?=
# Compile lines name the clone's files relative to it, so every clone of a commit shares one
# compiler cache (ccache's own folder, outside the clone).
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_MAXSIZE ?= 20G

.PHONY: all deps build test run asan asan-build asan-test fuzz bench clean

all: build

deps: .deps-stamp

.deps-stamp: scripts/install-deps
	./scripts/install-deps
	@touch $@

$(BUILD)/build.ninja: CMakeLists.txt | .deps-stamp
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

build: .deps-stamp $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

# A test program that hangs after its tests ran (a window test's desktop threads at exit, the
# sanitizer's leak-check tracer) is run once more after its timeout; a program that hangs again fails.
CTEST_REPEAT ?= --repeat after-timeout:2

test: build
	cd $(BUILD) && xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure -j $(TEST_JOBS) $(CTEST_REPEAT)

run: build
	./scripts/run-costdesk $(BUILD)

# The sanitizer build uses clang, whose libFuzzer the fuzz targets need. `asan` is the build,
# its tests and the fuzz targets; CI runs the three as phases of their own. Test programs check
# for leaks at the end of their main (cmake/TestMain.cpp); the sanitizer's own check at exit is
# off, as in scripts/run-fuzzers: its thread-stopping tracer crashes now and then in containers.
asan: asan-test fuzz

$(ASAN_BUILD)/build.ninja: CMakeLists.txt | .deps-stamp
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug -DTOLVANE_SANITIZE=ON $(CMAKE_FLAGS)

asan-build: .deps-stamp $(ASAN_BUILD)/build.ninja
	cmake --build $(ASAN_BUILD) -j $(JOBS)

# intercept_tls_get_addr=0: the sanitizer runtime of Debian 12's clang records bogus dynamic-TLS
# ranges under its glibc, and the leak check's scan of them then crashes (depending on memory layout).
asan-test: asan-build
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1:leak_check_at_exit=0:abort_on_error=1:intercept_tls_get_addr=0 \
	  UBSAN_OPTIONS=print_stacktrace=1 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/scripts/lsan.supp:print_suppressions=0 \
	  xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure -j $(ASAN_TEST_JOBS) $(CTEST_REPEAT)

fuzz: asan-build
	./scripts/run-fuzzers $(ASAN_BUILD) $(FUZZ_SECONDS) $(JOBS)

# Every bench runs, under Xvfb for those that open windows; the target fails at the end when any
# bench failed one of its checks. Files
# of the tree reach a bench through its environment, as they reach the tests (cmake/TestEnv.h).
bench: export TEST_SERVERS_DIR := $(CURDIR)/platform/http/tests
bench: build
	@found=0; failed=""; for b in $(BUILD)/bin/bench_*; do [ -x "$$b" ] || continue; found=1; \
	  xvfb-run -a -s "-screen 0 1280x1024x24" "$$b" || failed="$$failed $$(basename $$b)"; done; \
	  [ $$found = 1 ] || echo "bench: no benchmarks built yet"; \
	  if [ -n "$$failed" ]; then echo "bench: FAILED:$$failed"; exit 1; fi

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) .deps-stamp
