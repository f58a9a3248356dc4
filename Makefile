# Front door of the suite. `make run` and `make test` do all set-up on a fresh Debian 12 machine.
BUILD      ?= build
ASAN_BUILD ?= build-asan
JOBS       ?= $(shell nproc)
FUZZ_SECONDS ?= 15
# Tests run two per core, and no more than one per GiB of available memory (the sanitizer's tests
# need about twice the memory). Most window tests wait on their program more than they compute, so
# one per core leaves cores idle; two per core is the load every test is made to pass under, while
# at four per core a loaded machine stretched their waits past the tests' bounds. Set TEST_JOBS or
# ASAN_TEST_JOBS to choose.
MEM_GIB    := $(shell awk '/^MemAvailable:/ { print int($$2 / 1048576) }' /proc/meminfo 2>/dev/null)
TEST_JOBS ?= $(shell n=$$(( 2 * $(JOBS) )); m=$(or $(MEM_GIB),$(JOBS)); [ $$m -lt $$n ] && n=$$m; [ $$n -lt 1 ] && n=1; echo $$n)
ASAN_TEST_JOBS ?= $(shell n=$$(( 2 * $(JOBS) )); m=$$(( $(or $(MEM_GIB),$(JOBS)) / 2 )); [ $$m -lt $$n ] && n=$$m; [ $$n -lt 1 ] && n=1; echo $$n)
CMAKE_FLAGS ?=
# Compile lines name the clone's files relative to it, so every clone of a commit shares one
# compiler cache (ccache's own folder, outside the clone).
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_MAXSIZE ?= 20G
# On a miss, ccache takes the headers a compile read from the compiler's own dependency file
# instead of running the preprocessor once more: a fifth less CPU for a build from an empty cache.
export CCACHE_DEPEND ?= 1

.PHONY: all deps build test run asan asan-build asan-test fuzz bench bench-small clean

all: build

deps: .deps-stamp

.deps-stamp: scripts/install-deps
	./scripts/install-deps
	@touch $@

$(BUILD)/build.ninja: CMakeLists.txt | .deps-stamp
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

build: .deps-stamp $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure -j $(TEST_JOBS)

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
	  xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure -j $(ASAN_TEST_JOBS)

fuzz: asan-build
	./scripts/run-fuzzers $(ASAN_BUILD) $(FUZZ_SECONDS) $(JOBS)

# Every bench runs, on a virtual display (some open windows); the target fails at the end when any
# bench failed one of its checks (scripts/run-benches). `bench-small` runs each once at its smallest
# size without its timing checks: CI's check that every bench still runs and that both sides of
# each comparison still give the same output.
bench: build
	./scripts/run-benches $(BUILD)

bench-small: build
	./scripts/run-benches $(BUILD) --small

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) .deps-stamp
