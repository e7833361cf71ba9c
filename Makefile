# The two entry points of a fresh Debian 12 machine; each installs what it needs and builds.
.PHONY: run test build clean package bench check-deb reliability check-wayland check-gnome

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

# A per-user install under ~/.local (the programs, menu entries, D-Bus activation, icon, the
# file managers' entries), without root; uninstall-user takes exactly that away again.
.PHONY: install-user uninstall-user
install-user:
	scripts/install-user.sh

uninstall-user:
	scripts/install-user.sh --uninstall

# A Debian package of every program: build-release/papernest_<version>_<arch>.deb
package:
	scripts/package.sh

# Each benchmark figure against its reference program, from an optimised build (build-bench).
bench:
	scripts/bench.sh

# The package on a fresh minimal Debian 12 (a chroot): install, use as a user, purge, check
# nothing is left. Needs root and the network.
check-deb:
	scripts/package.sh
	scripts/check-deb.sh

# Nautilus, Dolphin, Nemo and Thunar under Xvfb, driven as a user would, with the build tree's
# programs and entries (not part of make test). Needs root and Debian's package archive.
.PHONY: check-file-managers
check-file-managers:
	scripts/check-file-managers.sh $(FM)

# The reliability suite at full length (make test runs it short); LONG=1 for four times that.
reliability:
	scripts/reliability.sh $(if $(LONG),--long)

# Every program in a real Wayland session: sway headless with waybar's tray, as a user of its
# own; one line per scenario, pictures in build/check-wayland/. Needs root (it adds that user).
check-wayland:
	scripts/check-wayland.sh

# The tray application under GNOME Shell on Wayland (headless) with the AppIndicator extension,
# as the same user of its own; pictures in build/check-gnome/. Needs root.
check-gnome:
	scripts/check-gnome.sh
