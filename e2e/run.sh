#!/usr/bin/env bash
# End to end through a real Linux kernel: boots Debian's stock kernel in
# QEMU (TCG) with an initramfs holding busybox, the USB/SCSI/gadget and FAT
# modules, the gadget program, the terminal program, the window program's
# test driver with Qt's offscreen platform, Debian's udev and a FAT disk
# image, and runs the guest's cases (e2e/guest/init) against the emulated
# bridge presented as a USB device: first without udevd, then with it.
#
#   e2e/run.sh            build in build/ (or QFW_E2E_BUILD), boot, check
#
# Exit status: 0 when every guest case passed, or with a SKIPPED line when
# QEMU or the kernel package cannot be had; 1 on any failure.
# Settings: QFW_E2E_BUILD (build tree, default build), QFW_E2E_TIMEOUT
# (seconds for the whole boot, default 300), QFW_E2E_CASES (the guest's
# cases to run, by their function names in e2e/guest/init, separated by
# commas; default all).
set -euo pipefail
cd "$(dirname "$0")/.."

build=${QFW_E2E_BUILD:-build}
work=$build/e2e-guest
timeout_s=${QFW_E2E_TIMEOUT:-300}
cases=${QFW_E2E_CASES:-}
[[ $cases =~ ^[a-z_,]*$ ]] || { echo "e2e: QFW_E2E_CASES takes case names separated by commas" >&2; exit 1; }
started=$SECONDS

say() { echo "e2e: $*"; }
skip() {
  say "SKIPPED: $*"
  exit 0
}
fail() {
  say "FAILED: $*"
  exit 1
}

# --- packages ---------------------------------------------------------------
ensure_packages() {
  local missing=()
  for p in qemu-system-x86 busybox-static cpio kmod udev fontconfig fonts-liberation dbus-daemon polkitd pkexec \
    gcab jcat gnutls-bin; do
    dpkg-query -W -f='${Status}' "$p" 2> /dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  ((${#missing[@]})) || return 0
  say "installing ${missing[*]}"
  local sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  if ! { "${sudo_cmd[@]}" apt-get update -qq &&
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"; } \
    > "$work/apt.log" 2>&1; then
    skip "cannot install ${missing[*]} (see $work/apt.log)"
  fi
}

# --- programs ---------------------------------------------------------------
build_programs() {
  if [[ ! -f $build/CMakeCache.txt ]]; then
    scripts/deps.sh
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQFW_WERROR=ON > /dev/null
  fi
  local targets=(qfw-e2e-gadget qfwupdate-cli qfwupdate-helper qfw-e2e-helper-client qfw-e2e-window)
  for target in "${targets[@]}"; do
    grep -q "/$target\.dir\$" "$build/CMakeFiles/TargetDirectories.txt" ||
      fail "the build in $build has no target $target (is its folder added to the CMake build?)"
  done
  cmake --build "$build" --target "${targets[@]}" --parallel "$(nproc)" > "$work/build.log" ||
    fail "building the programs failed (see $work/build.log)"
  gadget=$build/e2e/qfw-e2e-gadget
  cli=$build/app/cli/qfwupdate-cli
  helper=$build/helper/qfwupdate-helper
  helper_client=$build/e2e/qfw-e2e-helper-client
  window_driver=$build/e2e/qfw-e2e-window
}

# --- kernel -----------------------------------------------------------------
fetch_kernel() {
  local package
  package=$(apt-cache depends linux-image-amd64 2> /dev/null | awk '/Depends: linux-image-[0-9]/ {print $2; exit}')
  if [[ -z $package ]]; then
    apt-get update -qq > /dev/null 2>&1 || true
    package=$(apt-cache depends linux-image-amd64 2> /dev/null | awk '/Depends: linux-image-[0-9]/ {print $2; exit}')
  fi
  [[ -n $package ]] || skip "the package index names no kernel for linux-image-amd64"
  local cache=$work/kernel-cache
  mkdir -p "$cache"
  if ! ls "$cache/${package}_"*.deb > /dev/null 2>&1; then
    say "downloading $package"
    # A stale package index names a version the archive no longer has:
    # refresh it once before giving up.
    (cd "$cache" && apt-get download "$package" > download.log 2>&1) ||
      { apt-get update -qq > /dev/null 2>&1 && (cd "$cache" && apt-get download "$package" > download.log 2>&1); } ||
      skip "cannot download $package (see $cache/download.log)"
  fi
  version=${package#linux-image-}
  kroot=$work/kernel
  if [[ ! -f $kroot/lib/modules/$version/modules.dep ]]; then
    rm -rf "$kroot"
    dpkg-deb -x "$cache/${package}_"*.deb "$kroot"
    depmod -b "$kroot" "$version"
  fi
  vmlinuz=$kroot/boot/vmlinuz-$version
  [[ -f $vmlinuz ]] || fail "the kernel package holds no $vmlinuz"
}

# The modules to load, dependencies first, each once: usb-storage leads so
# that delay_use=0 is in force before any device attaches.
declare -A listed=()
module_order=()
add_module() {
  local name=$1 line path dep
  line=$(grep -E "(^|/)${name}\.ko(\.[a-z]+)?:" "$kroot/lib/modules/$version/modules.dep") ||
    fail "no module $name in $version"
  path=${line%%:*}
  [[ -z ${listed[$path]:-} ]] || return 0
  for dep in ${line#*:}; do
    dep=${dep##*/}
    add_module "${dep%%.ko*}"
  done
  listed[$path]=1
  module_order+=("$path")
}

# --- initramfs --------------------------------------------------------------
copy_with_libraries() {
  local binary=$1 root=$2 lib
  install -D -s -m 755 "$binary" "$root/e2e/bin/$(basename "$binary")"
  # Static binaries have nothing to copy; dynamic ones bring their
  # libraries and the loader along, at the same paths.
  local libraries
  libraries=$(ldd "$binary" 2> /dev/null | grep -oE '/[^ ]+' || true)
  for lib in $libraries; do
    [[ -e $root$lib ]] || install -D -m 755 "$(readlink -f "$lib")" "$root$lib"
  done
}

# Copies a file to the same path in the guest, with the libraries it needs.
copy_in_place() {
  local file=$1 root=$2 lib
  install -D -m 755 "$(readlink -f "$file")" "$root$file"
  for lib in $(ldd "$file" 2> /dev/null | grep -oE '/[^ ]+' || true); do
    [[ -e $root$lib ]] || install -D -m 755 "$(readlink -f "$lib")" "$root$lib"
  done
}

# systemd-udevd and udevadm (one program in Debian's udev package), udev's
# rules and the helpers they run, and the groups the rules name.
add_udev() {
  local root=$1 helper
  copy_in_place /bin/udevadm "$root"
  mkdir -p "$root/lib/systemd" "$root/lib/udev" "$root/etc/udev"
  ln -sf /bin/udevadm "$root/lib/systemd/systemd-udevd"
  cp -a /lib/udev/rules.d "$root/lib/udev/"
  for helper in /lib/udev/*; do
    [[ -f $helper && -x $helper ]] && copy_in_place "$helper" "$root"
  done
  [[ -f /etc/udev/udev.conf ]] && cp /etc/udev/udev.conf "$root/etc/udev/"
  local group
  for group in disk cdrom tape dialout floppy audio video input kvm render sgx plugdev; do
    echo "$group:x:$((100 + ${#group})):" >> "$root/e2e/groups"
  done
}

# Debian's system bus, polkitd and pkexec, for the ordinary user's update
# through the helper: the programs with their libraries, the bus's own
# configuration and polkit's policy on it, the package's polkit action, the
# guest's rules, and a PAM stack for pkexec's session (PAM's permit and
# deny modules only: pkexec opens a session, and nobody authenticates in
# the guest). The guest's init makes pkexec set-user-ID root and starts the
# bus and polkitd.
add_polkit() {
  local root=$1 module
  copy_in_place /usr/bin/dbus-daemon "$root"
  copy_in_place /usr/lib/polkit-1/polkitd "$root"
  copy_in_place /usr/bin/pkexec "$root"
  copy_in_place /usr/bin/pkaction "$root"
  for module in pam_permit.so pam_deny.so; do
    module=$(dpkg -L libpam-modules | grep "/security/$module\$") ||
      fail "libpam-modules holds no $module"
    install -D -m 644 "$module" "$root$module"
  done
  install -D -m 644 /usr/share/dbus-1/system.conf "$root/usr/share/dbus-1/system.conf"
  install -D -m 644 /usr/share/dbus-1/system.d/org.freedesktop.PolicyKit1.conf \
    "$root/usr/share/dbus-1/system.d/org.freedesktop.PolicyKit1.conf"
  [[ -f $build/packaging/org.qfwupdate.helper.policy ]] ||
    fail "the build in $build has no packaging/org.qfwupdate.helper.policy"
  install -D -m 644 "$build/packaging/org.qfwupdate.helper.policy" \
    "$root/usr/share/polkit-1/actions/org.qfwupdate.helper.policy"
  install -D -m 644 e2e/guest/polkit.rules "$root/etc/polkit-1/rules.d/50-qfwupdate-e2e.rules"
  mkdir -p "$root/usr/share/polkit-1/rules.d" "$root/var/lib/polkit-1"
  # pkexec and polkitd find the system bus at /var/run/dbus, as Debian links it.
  ln -sfn /run "$root/var/run"
  install -D -m 644 e2e/guest/pam-polkit-1 "$root/etc/pam.d/polkit-1"
}

# Qt's offscreen platform and a font for the window.
add_qt_offscreen() {
  local root=$1 core plugins
  # Debian keeps Qt's plugins beside its libraries.
  core=$(ldd "$window_driver" | grep -oE '/[^ ]+/libQt6Core\.so[^ ]*' | head -n 1)
  plugins=$(dirname "$(readlink -f "$core")")/qt6/plugins
  [[ -f $plugins/platforms/libqoffscreen.so ]] || fail "Qt's offscreen platform plugin is not in $plugins"
  copy_in_place "$plugins/platforms/libqoffscreen.so" "$root"
  echo "$plugins" > "$root/e2e/qt-plugins"
  mkdir -p "$root/etc" "$root/usr/share/fonts/truetype"
  cp -a /etc/fonts "$root/etc/"
  cp -a /usr/share/fonts/truetype/liberation "$root/usr/share/fonts/truetype/"
}

# Two firmware archives of the stand-in image for the archive case: one
# signed by a certificate made here, which the guest's trust store
# (/e2e/archive/pki) holds, and one without a catalog.
make_archives() {
  local root dir
  # Absolute: the packing and signing run in the content's folder.
  root=$(realpath "$1")
  dir=$(realpath -m "$work/archive")
  rm -rf "$dir"
  mkdir -p "$dir/content" "$root/e2e/archive/pki"
  "$gadget" --stand-in-image "$dir/content/firmware.bin" || fail "cannot write the stand-in image for the archives"
  printf 'cn = "e2e vendor"\nserial = 1\nexpiration_days = 30\nsigning_key\ncode_signing_key\n' > "$dir/template"
  certtool --generate-privkey --key-type rsa --bits 2048 --outfile "$dir/key.pem" 2> /dev/null &&
    certtool --generate-self-signed --load-privkey "$dir/key.pem" --template "$dir/template" \
      --outfile "$dir/cert.pem" > /dev/null 2>&1 || fail "cannot make the archives' certificate"
  local sum
  sum=$(sha256sum "$dir/content/firmware.bin" | cut -c1-64)
  cat > "$dir/content/qrs642.metainfo.xml" << EOF_METAINFO
<?xml version="1.0" encoding="UTF-8"?>
<component type="firmware">
  <id>com.example.qrs642.firmware</id>
  <name>QRS642 bridge</name>
  <summary>The stand-in image, as an archive</summary>
  <provides><firmware type="flashed">4bbad616-8032-52e5-a818-c89ec505189c</firmware></provides>
  <releases>
    <release version="67.01">
      <checksum filename="firmware.bin" target="content" type="sha256">$sum</checksum>
      <description><p>Fixes the sleep timer.</p></description>
    </release>
  </releases>
</component>
EOF_METAINFO
  (cd "$dir/content" && gcab -c -n "$root/e2e/archive/unsigned.cab" firmware.bin qrs642.metainfo.xml) ||
    fail "cannot pack the unsigned archive"
  local file
  for file in firmware.bin qrs642.metainfo.xml; do
    (cd "$dir/content" && jcat-tool sign firmware.jcat "$file" "$dir/cert.pem" "$dir/key.pem" > /dev/null &&
      sha256sum "$file" | cut -c1-64 | tr -d '\n' > "$dir/$file.sha256" &&
      jcat-tool import firmware.jcat "$file" "$dir/$file.sha256" --kind sha256 > /dev/null) ||
      fail "cannot sign $file"
  done
  (cd "$dir/content" && gcab -c -n "$root/e2e/archive/signed.cab" firmware.bin qrs642.metainfo.xml firmware.jcat) ||
    fail "cannot pack the signed archive"
  install -m 644 "$dir/cert.pem" "$root/e2e/archive/pki/vendor.pem"
}

make_initramfs() {
  local root=$work/initramfs
  rm -rf "$root"
  mkdir -p "$root"/{bin,sbin,proc,sys,dev,tmp,run,e2e/scenarios,lib/modules/"$version"}
  install -m 755 /bin/busybox "$root/bin/busybox"
  local applet
  for applet in $(/bin/busybox --list); do
    [[ $applet == busybox ]] || ln -s busybox "$root/bin/$applet"
  done
  install -m 755 e2e/guest/init "$root/init"
  install -m 644 e2e/guest/archive-case "$root/e2e/archive-case"
  make_archives "$root"
  cp e2e/scenarios/*.json "$root/e2e/scenarios/"
  copy_with_libraries "$gadget" "$root"
  copy_with_libraries "$cli" "$root"
  copy_with_libraries "$helper_client" "$root"
  copy_with_libraries "$window_driver" "$root"
  add_qt_offscreen "$root"
  add_udev "$root"
  add_polkit "$root"
  # The helper where the programs and pkexec's action look for it.
  copy_with_libraries "$helper" "$root"
  install -D -m 755 "$root/e2e/bin/qfwupdate-helper" "$root/usr/libexec/qfwupdate/qfwupdate-helper"
  rm "$root/e2e/bin/qfwupdate-helper"
  # What the bridge's disk holds in the case of a mounted disk: a 1 MiB FAT
  # file system, as busybox makes it.
  truncate -s 1M "$root/e2e/fat-disk.img"
  /bin/busybox mkdosfs -n QFWDISK "$root/e2e/fat-disk.img" > /dev/null ||
    fail "cannot make the FAT image for the mounted-disk case"

  # The FAT file system and its default code page and character set serve
  # the case of a mounted disk.
  for name in usb-storage sd_mod sg configfs libcomposite usb_f_fs dummy_hcd vfat nls_cp437 nls_ascii; do
    add_module "$name"
  done
  local path params
  : > "$root/e2e/modules.list"
  for path in "${module_order[@]}"; do
    install -D -m 644 "$kroot/lib/modules/$version/$path" "$root/lib/modules/$version/$path"
    params=""
    [[ $path == */usb-storage.ko* ]] && params="delay_use=0"
    echo "$path $params" >> "$root/e2e/modules.list"
  done
  initramfs=$work/initramfs.cpio
  (cd "$root" && find . | cpio -o -H newc --quiet) > "$initramfs"
  say "initramfs: $(du -h "$initramfs" | cut -f1), ${#module_order[@]} modules"
}

# --- boot -------------------------------------------------------------------
boot() {
  local log=$work/console.log status=0
  say "booting $version under TCG (time limit ${timeout_s}s)"
  local boot_start=$SECONDS
  timeout "$timeout_s" qemu-system-x86_64 -accel tcg -nographic -no-reboot -m 1G -smp 1 -nic none \
    -kernel "$vmlinuz" -initrd "$initramfs" \
    -append "console=ttyS0 panic=-1 loglevel=4 rdinit=/init${cases:+ qfw.cases=$cases}" < /dev/null 2>&1 |
    tr -d '\r' | tee "$log" | grep --line-buffered -E '^(e2e|  [|])' || status=${PIPESTATUS[0]}
  say "guest ran $((SECONDS - boot_start)) s"
  [[ $status -ne 124 ]] || fail "the guest did not finish within ${timeout_s}s (see $log)"
  local summary
  summary=$(grep -E '^e2e guest: [0-9]+ passed, [0-9]+ failed$' "$log" | tail -n 1) ||
    fail "the guest printed no result (QEMU exit $status; see $log)"
  local passed failed
  passed=$(sed -E 's/.* ([0-9]+) passed.*/\1/' <<< "$summary")
  failed=$(sed -E 's/.* ([0-9]+) failed.*/\1/' <<< "$summary")
  say "took $((SECONDS - started)) s in all; the whole console is in $log"
  if [[ $failed -ne 0 || $passed -eq 0 ]]; then
    say "gadget and kernel logs of the guest:"
    grep -E '^  (gadget|dmesg)[|]' "$log" | tail -n 200
  fi
  echo "e2e: $passed passed, $failed failed"
  [[ $failed -eq 0 && $passed -gt 0 ]] || exit 1
}

mkdir -p "$work"
command -v apt-get > /dev/null || skip "no apt-get: this test needs Debian's packages"
ensure_packages
command -v qemu-system-x86_64 > /dev/null || skip "qemu-system-x86_64 is not available"
build_programs
fetch_kernel
make_initramfs
boot
