# Two entry points for a fresh machine: `make run` and `make test`.
# Both install what they need first (scripts/setup is idempotent).

JOBS ?= $(shell nproc)
RELEASE := build/release
ASAN := build/asan
TSAN := build/tsan
# The speech library is built once, optimised, for every configuration.
WHISPER := -DZENTA_WHISPER_DIR=$(CURDIR)/build/whisper

.PHONY: setup build run test test-release test-asan test-tsan bench clean

setup:
	@scripts/setup

build: setup
	@cmake -S . -B $(RELEASE) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(WHISPER) >/dev/null
	@cmake --build $(RELEASE) -j $(JOBS)

run: build
	$(RELEASE)/apps/desktop/zenta

# Every suite: the unit tests under AddressSanitizer and UndefinedBehaviorSanitizer,
# the threaded ones under ThreadSanitizer, then unit, page and end-to-end tests
# on the release build.
test: build
	@$(MAKE) --no-print-directory test-asan
	@$(MAKE) --no-print-directory test-tsan
	@$(MAKE) --no-print-directory test-release

test-release:
	cd $(RELEASE) && ctest -j $(JOBS) --output-on-failure

test-asan:
	@cmake -S . -B $(ASAN) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZENTA_SANITIZE=ON $(WHISPER) >/dev/null
	@cmake --build $(ASAN) -j $(JOBS)
	cd $(ASAN) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest -j $(JOBS) -L unit --output-on-failure

test-tsan: setup
	@cmake -S . -B $(TSAN) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZENTA_TSAN=ON -DZENTA_DESKTOP=OFF >/dev/null
	@cmake --build $(TSAN) -j $(JOBS)
	cd $(TSAN) && ctest -j $(JOBS) -L tsan --output-on-failure

bench: setup
	@cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DZENTA_BENCH=ON >/dev/null
	@cmake --build build/bench -j $(JOBS)
	@for b in build/bench/bench/*_bench; do echo "== $$b"; $$b; done

clean:
	rm -rf build
