# The two entry points of a fresh Debian 12 machine; each installs what it needs and builds.
.PHONY: run test build clean package bench

run:
	scripts/run.sh $(TEMPLATE)

test:
	scripts/test.sh

build:
	scripts/install-deps.sh
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Debug
	cmake --build build -j$$(nproc)

clean:
	rm -rf build build-release build-bench

# A Debian package of every program: build-release/papernest_<version>_<arch>.deb
package:
	scripts/package.sh

# Each benchmark figure against its reference program, from an optimised build (build-bench).
bench:
	scripts/bench.sh
