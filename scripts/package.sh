#!/usr/bin/env bash
# Builds the Debian package: scripts/package.sh [BUILD_DIR] (default build/,
# the tree scripts/test.sh builds). Leaves the .deb in BUILD_DIR/package/,
# prints its name, and checks that it holds what an installation needs and
# that it passes the checks a distribution makes: lintian --pedantic with no
# error or warning, appstreamcli validate, desktop-file-validate.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh

# CPack's DEB generator finds the shared-library dependencies with
# dpkg-shlibdeps (dpkg-dev) and looks at the binaries with file.
scripts/install-packages.sh dpkg-dev file lintian appstream desktop-file-utils

dir=${1:-build}
scripts/build.sh "$dir"
rm -rf "$dir/package"
(cd "$dir" && cpack -G DEB -B package >/dev/null)

shopt -s nullglob
debs=("$dir"/package/*.deb)
if ((${#debs[@]} != 1)); then
  echo "package.sh: expected one .deb in $dir/package, found ${#debs[@]}" >&2
  exit 1
fi
deb=${debs[0]}

contents=$(dpkg-deb --contents "$deb")
for file in ./usr/bin/qfwupdate ./usr/bin/qfwupdate-cli ./usr/share/man/man1/qfwupdate-cli.1.gz \
            ./usr/share/man/man1/qfwupdate.1.gz ./usr/share/applications/qfwupdate.desktop \
            ./usr/share/metainfo/org.example.qfwupdate.metainfo.xml \
            ./usr/share/bash-completion/completions/qfwupdate-cli \
            ./usr/share/doc/qfwupdate/copyright ./usr/share/doc/qfwupdate/changelog.gz \
            ./usr/share/qfwupdate/scenarios/default.json \
            ./usr/share/qfwupdate/schema/qfwupdate-cli-v1.json ./usr/share/qfwupdate/fleet/update.yml \
            ./usr/libexec/qfwupdate/qfwupdate-helper \
            ./usr/share/polkit-1/actions/org.qfwupdate.helper.policy \
            ./usr/share/icons/hicolor/scalable/apps/qfwupdate.svg; do
  if ! grep -q " $file\$" <<<"$contents"; then
    echo "package.sh: $deb lacks $file" >&2
    exit 1
  fi
done
depends=$(dpkg-deb --field "$deb" Depends)
if [[ $depends != *libc6* ]]; then
  echo "package.sh: $deb has no shared-library dependencies (Depends: $depends)" >&2
  exit 1
fi
# The firmware-archive libraries the programs link.
for library in libgcab-1.0-0 libxmlb2 libjcat1 libglib2.0-0; do
  if [[ $depends != *"$library"* ]]; then
    echo "package.sh: $deb does not depend on $library (Depends: $depends)" >&2
    exit 1
  fi
done
# The polkit action names the helper where the package puts it.
policy=$(dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/polkit-1/actions/org.qfwupdate.helper.policy)
if [[ $policy != *'"org.freedesktop.policykit.exec.path">/usr/libexec/qfwupdate/qfwupdate-helper<'* ]]; then
  echo "package.sh: the polkit action does not name /usr/libexec/qfwupdate/qfwupdate-helper" >&2
  exit 1
fi
recommends=$(dpkg-deb --field "$deb" Recommends)
if [[ $recommends != *pkexec* ]]; then
  echo "package.sh: $deb does not recommend pkexec (Recommends: $recommends)" >&2
  exit 1
fi

# An installed program or manual page never sends its reader to the source
# tree: there is none on the machine it is installed on.
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"
source_names='(^|[^a-z/])(docs|emulator|scripts|e2e|tests|app|device|flash|legacy|platform|resources)/[a-z_-]+\.[a-z0-9]+'
named=$( (strings "$unpacked"/usr/bin/*; zcat "$unpacked"/usr/share/man/man1/*.gz) | grep -E "$source_names|$PWD" || true)
if [[ -n $named ]]; then
  echo "package.sh: installed programs or manual pages name files of the source tree:" >&2
  echo "$named" >&2
  exit 1
fi

# Every file or folder of the package that an installed manual page or
# document names is where the package puts it.
package_paths='/usr/(share/(qfwupdate|doc/qfwupdate)|libexec/qfwupdate)(/[A-Za-z0-9._-]+)*/?'
named=$( (zcat "$unpacked"/usr/share/man/man1/*.gz; cat "$unpacked"/usr/share/doc/qfwupdate/*.md) |
  sed 's/\\-/-/g' | grep -oE "$package_paths" | sed 's/\.$//' | sort -u || true)
for path in $named; do
  if [[ ! -e $unpacked$path ]]; then
    echo "package.sh: an installed manual page or document names $path, which $deb does not hold" >&2
    exit 1
  fi
done

# What a distribution checks. lintian's tags of kind E and W fail the
# package; I (information) and P (pedantic) are shown for whoever reads.
report=$(lintian --pedantic --display-info --fail-on none "$deb" || true)
[[ -n $report ]] && echo "$report" >&2
if grep -E '^[EW]: ' <<<"$report" >/dev/null; then
  echo "package.sh: lintian reports errors or warnings on $deb" >&2
  exit 1
fi
appstreamcli validate --no-net --pedantic packaging/org.example.qfwupdate.metainfo.xml >&2
desktop-file-validate packaging/qfwupdate.desktop
echo "$deb"
