# Thin wrapper: set-up, build, run, test. CMake does the real work.
BUILD ?= build
MAKEFLAGS += --no-print-directory
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local

.PHONY: all deps configure build run test install package bench format clean

all: build

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: configure
	@cmake --build $(BUILD) -j$(JOBS)

# The notes file lives beside the program: $(BUILD)/app/vorlin.ini
run: build
	$(BUILD)/app/vorlin

# Says at the end how long the tests took (ctest's own total counts each test's time).
test: build
	@start=$$(date +%s); cd $(BUILD) && ctest --output-on-failure -j$(JOBS); \
	status=$$?; echo "make test: the tests took $$(( $$(date +%s) - start )) s"; exit $$status

# DESTDIR, when given, reaches cmake through the environment: a staged install for a package.
install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

# The Debian package, $(BUILD)/vorlin_<version>_<arch>.deb (packaging/CMakeLists.txt).
package: build
	cd $(BUILD) && cpack

# Library benchmarks; bench/startup.sh then times the program itself under X (bench/README.md).
BENCH_TARGETS = vorlin vorlin_bench vorlin_floor vorlin_mapwait vorlin_mknotes vorlin_keylat
bench:
	@scripts/install-deps bench
	@cmake -S . -B $(BUILD)-bench -DCMAKE_BUILD_TYPE=Release -DVORLIN_BENCH=ON >/dev/null
	@cmake --build $(BUILD)-bench -j$(JOBS) $(addprefix --target ,$(BENCH_TARGETS))
	$(BUILD)-bench/bench/vorlin_bench

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD) $(BUILD)-bench $(BUILD)-asan
