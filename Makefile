# The two commands that do everything on a fresh Debian machine:
#   make demo   install what is missing, build, build the example terrains
#   make test   install what is missing, build, run every test
BUILD_DIR ?= build
ASAN_DIR ?= build-asan
PACKAGE_DIR ?= build-package
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local
# make package GUI=OFF: a package without the dialog, and so without Qt.
GUI ?= ON

.PHONY: all deps configure build test demo asan-test install package clean

all: build

deps:
	@scripts/install-deps.sh

$(BUILD_DIR)/build.ninja: | deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

configure: deps $(BUILD_DIR)/build.ninja

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

# The tests hold our code to -Werror; a plain build (make demo, cmake) does not, so that a
# newer compiler's new warning never stops a user.
test: configure
	cmake -S . -B $(BUILD_DIR) -DDUNECAST_WERROR=ON >/dev/null
	cmake --build $(BUILD_DIR) -j $(JOBS)
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

demo: build
	scripts/demo.sh $(BUILD_DIR)

# The whole suite under AddressSanitizer and UndefinedBehaviorSanitizer.
asan-test: deps
	cmake -S . -B $(ASAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DDUNECAST_SANITIZE=ON \
	  -DDUNECAST_BENCH=OFF -DDUNECAST_WERROR=ON
	cmake --build $(ASAN_DIR) -j $(JOBS)
	cd $(ASAN_DIR) && ctest --output-on-failure -j $(JOBS)

# make install PREFIX=/opt/dunecast (default /usr/local; DESTDIR= works too).
install: build
	cmake --install $(BUILD_DIR) --prefix $(PREFIX)

# The Debian package, built Release and left in this directory: dunecast_<version>_<arch>.deb.
package: deps
	cmake -S . -B $(PACKAGE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DDUNECAST_TESTS=OFF \
	  -DDUNECAST_BENCH=OFF -DDUNECAST_GUI=$(GUI)
	cmake --build $(PACKAGE_DIR) -j $(JOBS)
	rm -f $(PACKAGE_DIR)/dunecast_*.deb
	cd $(PACKAGE_DIR) && cpack -G DEB
	cp $(PACKAGE_DIR)/dunecast_*.deb .

clean:
	rm -rf $(BUILD_DIR) $(ASAN_DIR) $(PACKAGE_DIR)
