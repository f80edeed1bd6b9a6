# Thin wrapper over CMake + Ninja.
BUILD ?= build
PREFIX ?= /usr/local
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc)

.PHONY: all build test test-sanitize demo bench soak fuzz install uninstall clean

all: build

CONFIGURE = cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(CMAKE_FLAGS)

$(BUILD)/build.ninja:
	$(CONFIGURE)

build: $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

# The README's two commands first install what is missing (scripts/setup.sh), then
# configure: cmake itself may be among what was missing.
test:
	./scripts/setup.sh
	@test -f $(BUILD)/build.ninja || $(CONFIGURE)
	cmake --build $(BUILD) -j $(JOBS)
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The tests once more under AddressSanitizer and UndefinedBehaviorSanitizer, in a build
# of their own (the fuzz targets carry the sanitizers already).  Warnings are the plain
# build's business: with the sanitizers g++ reports false ones inside the library.
SANITIZE_BUILD ?= build-sanitize
test-sanitize:
	@test -f $(SANITIZE_BUILD)/build.ninja || cmake -S . -B $(SANITIZE_BUILD) -G Ninja \
	    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVRO_SANITIZE=ON
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	ctest --test-dir $(SANITIZE_BUILD) --output-on-failure -j $(JOBS) -E fuzz_brief

# The demo runs the two programs only: it builds no test.
demo:
	./scripts/setup.sh
	@test -f $(BUILD)/build.ninja || $(CONFIGURE)
	cmake --build $(BUILD) -j $(JOBS) --target tavro tavro-hostsim
	./scripts/demo.sh $(BUILD)

bench: build
	./bench/run.sh $(BUILD)

soak: build
	./bench/soak.sh $(BUILD)

fuzz:
	./fuzz/run.sh

# The directories the install made (those under the prefix that were not there
# before it) are kept in $(BUILD)/install_dirs.txt, for uninstall to take away
# again once they are empty; directories that were there stay.
install: build
	@find "$(DESTDIR)$(PREFIX)" -type d 2>/dev/null | sort > $(BUILD)/dirs_before_install.txt || true
	cmake --install $(BUILD) --prefix $(PREFIX)
	@find "$(DESTDIR)$(PREFIX)" -type d | sort | comm -13 $(BUILD)/dirs_before_install.txt - >> $(BUILD)/install_dirs.txt
	@rm -f $(BUILD)/dirs_before_install.txt

# The manifest lists paths without DESTDIR: give uninstall the DESTDIR of the install.
uninstall:
	@test -f $(BUILD)/install_manifest.txt || { echo "nothing installed from $(BUILD)"; exit 1; }
	awk -v d="$(DESTDIR)" '{ print d $$0 }' $(BUILD)/install_manifest.txt | xargs -r -d '\n' rm -f
	-awk -v d="$(DESTDIR)" '/\/share\/doc\/tavro\// { sub("/[^/]*$$", ""); print d $$0 }' \
	    $(BUILD)/install_manifest.txt | sort -ru | xargs -r -d '\n' rmdir 2>/dev/null
	-test ! -f $(BUILD)/install_dirs.txt || sort -ru $(BUILD)/install_dirs.txt | xargs -r -d '\n' rmdir 2>/dev/null
	@rm -f $(BUILD)/install_dirs.txt

clean:
	rm -rf $(BUILD)
