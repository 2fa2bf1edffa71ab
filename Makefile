# Two commands do everything on a fresh Debian 12 machine:
#   make run    install what is missing, build, start kelva, the window (ARGS="..." passes file names)
#   make test   install what is missing, build, run the whole test suite
# Other targets: run-cli (kelva-cli with ARGS), build, sanitize, tsan, fuzz, tidy, bench, deb,
# format, clean.

JOBS      ?= 2
FUZZ_TIME ?= 20
ARGS      ?=
CMAKE     := cmake -G Ninja -Wno-dev

.PHONY: setup build run run-cli test unit stubs-windows sanitize tsan fuzz tidy bench deb format clean

setup:
	@bash scripts/setup.sh

build: setup
	@$(CMAKE) -S . -B build/debug -DCMAKE_BUILD_TYPE=Debug -DKELVA_BENCH=ON >/dev/null
	@cmake --build build/debug -j$(JOBS)

run: build
	./build/debug/bin/kelva $(ARGS)

run-cli: build
	./build/debug/bin/kelva-cli $(or $(ARGS),--help)

test: unit sanitize tsan fuzz

unit: build stubs-windows
	ctest --test-dir build/debug --output-on-failure -j$(JOBS)

# The Windows self-joining stubs (mingw-w64), copied beside the Linux programs for the tests.
stubs-windows: setup
	@bash scripts/build-windows-stubs.sh build/debug/bin

# The core tests again under AddressSanitizer and UndefinedBehaviorSanitizer.
sanitize: setup
	@$(CMAKE) -S . -B build/asan -DCMAKE_BUILD_TYPE=Debug -DKELVA_SANITIZE=ON >/dev/null
	@cmake --build build/asan -j$(JOBS)
	ctest --test-dir build/asan --output-on-failure -j$(JOBS)

# The worker/window protocol (holds, the window's calls from the worker thread, the worker
# thread), the combine's read-ahead thread and the parity's threads under ThreadSanitizer. Qt is
# not instrumented: tests/tsan.supp says what of it is ignored and why.
TSAN_TESTS := ^(RunControlTest|WorkerThreadTest|PreparedRunTest|ParityStreamTest)[.]|^ui_progress_window_tests$$|^CombineTest[.]LargePieces|^ParityTest[.]EveryLoss
tsan: setup
	@$(CMAKE) -S . -B build/tsan -DCMAKE_BUILD_TYPE=Debug -DKELVA_TSAN=ON >/dev/null
	@cmake --build build/tsan -j$(JOBS) --target run_tests jobs_tests ui_progress_window_tests \
	  combine_tests parity_tests
	TSAN_OPTIONS="suppressions=$(CURDIR)/tests/tsan.supp halt_on_error=1" \
	  ctest --test-dir build/tsan --output-on-failure -j$(JOBS) -R '$(TSAN_TESTS)'

# Each fuzz target runs for FUZZ_TIME seconds, starting from the seeds in tests/fuzz/seeds.
# The engine targets need Qt Core (the combine's settings); only the fuzz targets are built.
fuzz: setup
	@CXX=clang++ $(CMAKE) -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVA_FUZZ=ON \
	  -DKELVA_SANITIZE=ON -DKELVA_TESTS=OFF -DKELVA_QT=ON >/dev/null
	@cmake --build build/fuzz -j$(JOBS) --target fuzzers
	@bash scripts/run-fuzzers.sh build/fuzz/tests/fuzz $(FUZZ_TIME)

# clang-tidy over src/ with the checks .clang-tidy names, on the debug build's compile commands.
tidy: build
	@bash scripts/tidy.sh build/debug

bench: setup
	@$(CMAKE) -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DKELVA_BENCH=ON -DKELVA_TESTS=OFF >/dev/null
	@cmake --build build/release -j$(JOBS) --target crc32_bench recovery_bench kelva-cli window_split_bench
	./build/release/bench/crc32_bench
	./build/release/bench/recovery_bench
	bash bench/split_bench.sh build/release/bin/kelva-cli
	bash bench/combine_bench.sh build/release/bin/kelva-cli
	bash bench/window_bench.sh build/release/bin/kelva-cli build/release/bench/window_split_bench
	bash bench/scale_bench.sh build/release/bin/kelva-cli

# The Debian package: a Release build for /usr with the Windows stubs, packed by CPack into
# build/package/kelvane_VERSION-1_ARCH.deb and checked as `make unit` checks the Debug tree's.
deb: setup
	@$(CMAKE) -S . -B build/package -DCMAKE_BUILD_TYPE=Release -DKELVA_TESTS=OFF \
	  -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
	@cmake --build build/package -j$(JOBS)
	@bash scripts/build-windows-stubs.sh build/package/bin
	@rm -f build/package/*.deb
	cd build/package && cpack
	python3 tests/package/package_test.py build/package --deb build/package/kelvane_*.deb

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf build
