# zarn: top-level entry points.  `make test` and `make demo` do all set-up.
#
#   make build      the everyday build (g++, build/)
#   make check      build/ and its unit tests
#   make check-san  the sanitizer build (clang, ASan + UBSan + _GLIBCXX_ASSERTIONS,
#                   build-san/): every unit test, then the fuzz smoke
#   make fuzz       the fuzz smoke alone (sanitizer build)
#   make test       what CI runs (.ci/run): the g++ build of the program, the
#                   window and the benchmarks (build-ci/) with the window's
#                   tests, then check-san with build-ci's program for the
#                   whole-job tests, both in unity batches (each folder in
#                   groups of about eight files)
#   make unity-check  a quick clang build of every unity batch (no code
#                   generation worth the name), to find clashing file-local names
BUILD     ?= build
SAN_BUILD ?= build-san
JOBS      ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
SAN_FLAGS ?=
# The program the sanitizer build's whole-job tests run (empty: its own).
JOB_PROGRAM ?=
CLANGXX   := $(shell command -v clang++-14 || command -v clang++)
CLANGC    := $(shell command -v clang-14 || command -v clang)
CTEST      = ctest --output-on-failure -j $(JOBS)
# Let ccache share objects between checkouts in different folders.
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1

.PHONY: all deps configure build check san-configure san-build check-san fuzz test unity-check demo clean

all: build

deps:
	bash scripts/setup-deps

configure: deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

check: build
	cd $(BUILD) && $(CTEST) -E fuzz_smoke

# One clang build serves the unit tests and the fuzz targets; precompiled
# headers keep it short on the 2 cores of CI.
san-configure: deps
	cmake -S . -B $(SAN_BUILD) -DZARN_SANITIZE=ON \
	  -DCMAKE_CXX_COMPILER=$(CLANGXX) -DCMAKE_C_COMPILER=$(CLANGC) \
	  -DZARN_JOB_PROGRAM=$(JOB_PROGRAM) $(SAN_FLAGS)

san-build: san-configure
	cmake --build $(SAN_BUILD) -j $(JOBS)

check-san: san-build
	cd $(SAN_BUILD) && $(CTEST) -L unit
	cd $(SAN_BUILD) && $(CTEST) -L fuzz

fuzz: san-configure
	cmake --build $(SAN_BUILD) -j $(JOBS) --target zarn_fuzz_targets
	cd $(SAN_BUILD) && $(CTEST) -L fuzz

# CI builds twice on two cores: unity batches halve the compile time. The g++
# build (its own folder, -O1 without debug information) builds the program,
# the window and the benchmarks and runs the window's tests and the layer
# check; the sanitizer build then runs every unit test and the fuzz smoke,
# its whole-job tests with the g++ build's program (ZARN_JOB_PROGRAM).
CI_BUILD ?= build-ci
test:
	$(MAKE) check BUILD=$(CI_BUILD) CMAKE_FLAGS="-DZARN_UNITY=ON -DZARN_UNIT_TESTS=OFF \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO='-O1 -DNDEBUG' \
	  -DCMAKE_C_FLAGS_RELWITHDEBINFO='-O1 -DNDEBUG'"
	$(MAKE) check-san SAN_FLAGS="$(SAN_FLAGS) -DZARN_UNITY=ON" JOB_PROGRAM=$(CURDIR)/$(CI_BUILD)/bin/zarn

unity-check: deps
	bash scripts/check-unity

demo: build
	bash scripts/demo $(BUILD)

clean:
	rm -rf $(BUILD) $(SAN_BUILD) $(CI_BUILD)
