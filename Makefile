# The two commands that do everything on a fresh Debian machine:
#   make demo   install what the programs need, build them, build and show the example terrains
#   make test   install what the tests need too, build everything, run every test
# Both use one build tree with one set of compiler flags, so whichever runs second compiles
# only what the first did not need; a compiler cache (ccache) is used when installed.
BUILD_DIR ?= build
ASAN_DIR ?= build-asan
PACKAGE_DIR ?= build-package
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local
# make package GUI=OFF: the packages without the dialog, and so without Qt.
GUI ?= ON
# Our code is held to warnings as errors here (the compiler of the machine these commands are
# for); a plain `cmake` build leaves warnings as warnings, so that a newer compiler's new
# warning never stops a user. Debug information is line tables only (-g1): backtraces and
# sanitizer reports keep their files and lines, and compiling takes a third less time.
CONFIGURE = cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DDUNECAST_WERROR=ON >/dev/null
# What the demo runs: the command line, its raster module and the example generator.
DEMO_TARGETS = dunecast dunecast-gdal mkexample

.PHONY: all deps build test demo asan-test install package clean

all: build

deps:
	@scripts/install-deps.sh test

build: deps
	$(CONFIGURE)
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: deps
	$(CONFIGURE)
	cmake --build $(BUILD_DIR) -j $(JOBS)
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

demo:
	@scripts/install-deps.sh demo
	$(CONFIGURE)
	cmake --build $(BUILD_DIR) -j $(JOBS) --target $(DEMO_TARGETS)
	scripts/demo.sh $(BUILD_DIR)

# The whole suite under AddressSanitizer and UndefinedBehaviorSanitizer.
asan-test: deps
	cmake -S . -B $(ASAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
	  -DDUNECAST_SANITIZE=ON -DDUNECAST_BENCH=OFF -DDUNECAST_WERROR=ON >/dev/null
	cmake --build $(ASAN_DIR) -j $(JOBS)
	cd $(ASAN_DIR) && ctest --output-on-failure -j $(JOBS)

# make install PREFIX=/opt/dunecast (default /usr/local; DESTDIR= works too).
install: build
	cmake --install $(BUILD_DIR) --prefix $(PREFIX)

# The Debian packages, built Release with the distribution's hardening flags (dpkg-buildflags,
# every hardening feature on) and left in this directory: dunecast, dunecast-import and
# dunecast-gui, each <name>_<version>_<arch>.deb. Without the dialog (GUI=OFF) the other two
# are built in a tree of their own and named <name>_<version>_<arch>-nogui.deb, never replacing
# a full set.
HARDENING = DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get
PACKAGE_TREE = $(PACKAGE_DIR)$(if $(filter OFF,$(GUI)),-nogui)
package: deps
	cmake -S . -B $(PACKAGE_TREE) -G Ninja -DCMAKE_BUILD_TYPE=Release -DDUNECAST_TESTS=OFF \
	  -DDUNECAST_BENCH=OFF -DDUNECAST_GUI=$(GUI) \
	  -DCMAKE_CXX_FLAGS="$$($(HARDENING) CPPFLAGS) $$($(HARDENING) CXXFLAGS)" \
	  -DCMAKE_EXE_LINKER_FLAGS="$$($(HARDENING) LDFLAGS)" \
	  -DCMAKE_SHARED_LINKER_FLAGS="$$($(HARDENING) LDFLAGS)" \
	  -DCMAKE_MODULE_LINKER_FLAGS="$$($(HARDENING) LDFLAGS)" $(PACKAGE_FLAGS)
	cmake --build $(PACKAGE_TREE) -j $(JOBS)
	rm -f $(PACKAGE_TREE)/*.deb
	cd $(PACKAGE_TREE) && cpack -G DEB
	cp $(PACKAGE_TREE)/*.deb .

clean:
	rm -rf $(BUILD_DIR) $(ASAN_DIR) $(PACKAGE_DIR) $(PACKAGE_DIR)-nogui
