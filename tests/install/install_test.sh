#!/usr/bin/env bash
# What `cmake --install` and the packages hold, and that what they hold works:
#   install_test.sh BUILD WORK VERSION MODE
# MODE is one of
#   tree             install BUILD into WORK/root with --prefix /usr; the exact file list
#   programs_run     the programs installed under a prefix of their own, headless: no SDL
#                    loaded, the credit line, a screenshot, a video, --version
#   desktop_entries  desktop-file-validate, and each entry's program and icons installed
#   man_pages        man shows them without a warning, and they name every option of --help
#   deb              cpack makes the .deb in WORK/deb
#   deb_contents     its file list, its control fields, Depends and Recommends as the binaries
#                    need them, no maintainer scripts
#   deb_lintian      lintian finds no errors
#   dos_zip          the DOS zip: three files, the programs as built, README.TXT in CRLF
#   web_tarball      the page in vga-demos/, owned by root, the files as built
# Exits 77 (skipped) where a tool it needs is missing or the build did not make the part.
set -u
build=$1
work=$2
version=$3
mode=$4
root=$work/root
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
skip() {
  echo "skipped: $*"
  exit 77
}
need() {
  for tool; do command -v "$tool" >/dev/null || skip "$tool is not installed"; done
}
# Width and height of a PNG, from its IHDR chunk.
png_size() {
  [ "$(head -c 8 "$1" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || return 1
  local hex
  hex=$(od -An -tx1 -j16 -N8 "$1" | tr -d ' \n')
  echo "$((16#${hex:0:8}))x$((16#${hex:8:8}))"
}
icon_sizes=(48x48 128x128 256x256)
programs=(intro cycler)

# The files an install under PREFIX holds, one per line, sorted; man pages and the changelog
# as the .deb has them when PACKAGED is given.
expected_files() {
  local prefix=$1 packaged=${2:-}
  {
    for p in "${programs[@]}"; do
      echo "$prefix/games/$p"
      echo "$prefix/share/man/man6/$p.6vga${packaged:+.gz}"
      echo "$prefix/share/applications/$p.desktop"
      for s in "${icon_sizes[@]}"; do echo "$prefix/share/icons/hicolor/$s/apps/$p.png"; done
      [ -f "$build/dos/$p.com" ] && echo "$prefix/share/vga-demos/dos/$p.com"
    done
    echo "$prefix/lib/vga-demos/demos_render.so"
    echo "$prefix/lib/vga-demos/demos_video.so"
    echo "$prefix/lib/vga-demos/demos_window.so"
    echo "$prefix/share/doc/vga-demos/copyright"
    [ -n "$packaged" ] && echo "$prefix/share/doc/vga-demos/changelog.Debian.gz"
    if [ -f "$build/web/page/demos.wasm" ]; then
      (cd "$build/web/page" && find . -type f) | sed "s,^\.,$prefix/share/vga-demos/web,"
    fi
  } | sort
}
# Prints the differences of two file lists, and fails if there are any.
same_files() {
  if ! diff <(echo "$1") <(echo "$2") >"$tmp/diff"; then
    sed -n 's/^< /  missing: /p; s/^> /  unexpected: /p' "$tmp/diff" >&2
    fail "$3"
  fi
}

case "$mode" in
programs_run | desktop_entries | man_pages)
  [ -d "$root/usr/games" ] || skip "nothing is installed in $root (install.tree did not run)"
  ;;
esac
case "$mode" in
tree)
  need convert
  [ -f "$build/packaging/icons/48x48/intro.png" ] || fail "no icons in the build: build it first"
  rm -rf "$root"
  DESTDIR=$root cmake --install "$build" --prefix /usr >"$tmp/log" 2>&1 ||
    { cat "$tmp/log" >&2; fail "cmake --install failed"; }
  same_files "$(expected_files /usr)" "$(cd "$root" && find . -type f | sed 's,^\.,,' | sort)" \
    "the installed files are not the expected ones"
  for p in "${programs[@]}"; do
    [ -x "$root/usr/games/$p" ] || fail "games/$p is not executable"
    ! readelf -d "$root/usr/games/$p" 2>/dev/null | grep -q 'R.*PATH' ||
      fail "games/$p keeps a library search path: $(readelf -d "$root/usr/games/$p" | grep PATH)"
    grep -aq "vga-demos installed module folder:/usr/lib/vga-demos" "$root/usr/games/$p" ||
      fail "games/$p does not load its modules from /usr/lib/vga-demos"
  done
  echo "ok: $(cd "$root" && find . -type f | wc -l) files under /usr"
  ;;

programs_run)
  # The programs load their modules only from the folder their installation put them in, so
  # they run from an install of their own here rather than from the tree under a DESTDIR.
  cmake --install "$build" --prefix "$tmp/usr" >"$tmp/log" 2>&1 ||
    { cat "$tmp/log" >&2; fail "cmake --install --prefix $tmp/usr failed"; }
  bin=$tmp/usr/games
  cd "$tmp" || exit 1
  # A headless run loads none of the window's libraries: SDL and what it brings.
  loaded=$(LD_DEBUG=libs "$bin/intro" --headless --frames 1 2>&1 >/dev/null |
    sed -n 's/.*calling init: //p')
  ! grep -q SDL <<<"$loaded" || fail "a headless run loads SDL: $(echo $loaded)"
  "$bin/intro" --headless --keys 500:esc --screenshot 160:band.png >out.txt 2>err.txt ||
    fail "intro exited with $?: $(cat err.txt)"
  printf '\r\nCode by Zembrak.\r\n' >credit.txt
  cmp -s out.txt credit.txt || fail "intro's stdout is not the credit line: $(od -c out.txt)"
  [ "$(png_size band.png)" = 1600x1200 ] || fail "intro's screenshot is not a 1600x1200 PNG"
  # The video module is found where it was installed.
  "$bin/cycler" --headless --keys 100:space,200:q --screenshot 140:c.png --record c.mkv \
    >out.txt 2>err.txt || fail "cycler exited with $?: $(cat err.txt)"
  [ ! -s out.txt ] || fail "cycler wrote to stdout: $(od -c out.txt)"
  [ "$(png_size c.png)" = 1600x1200 ] || fail "cycler's screenshot is not a 1600x1200 PNG"
  [ "$(head -c 4 c.mkv | od -An -tx1 | tr -d ' ')" = 1a45dfa3 ] || fail "c.mkv is no Matroska file"
  # FFmpeg's libraries are only recommended: where one will not load (here an empty file found
  # first on a private library path), recording a video says what to install, and writes nothing.
  mkdir hide && : >hide/libavcodec.so.59
  LD_LIBRARY_PATH=$tmp/hide "$bin/intro" --headless --frames 3 --record v.webm 2>err.txt &&
    fail "intro recorded a video without libavcodec"
  grep -q "sudo apt-get install .*libavcodec59" err.txt ||
    fail "no advice on the missing library: $(cat err.txt)"
  [ -z "$(find . -name 'v.webm*')" ] || fail "files left by the failed recording: $(ls)"
  for p in "${programs[@]}"; do
    [ "$("$bin/$p" --version)" = "$p $version" ] || fail "$p --version: $("$bin/$p" --version)"
  done
  echo "ok: credit line, screenshots, a video, advice without libavcodec, version $version"
  ;;

desktop_entries)
  need desktop-file-validate
  apps=$root/usr/share/applications
  for p in "${programs[@]}"; do
    desktop-file-validate "$apps/$p.desktop" >"$tmp/out" 2>&1 ||
      fail "$p.desktop: $(cat "$tmp/out")"
    [ ! -s "$tmp/out" ] || fail "$p.desktop is valid, with remarks: $(cat "$tmp/out")"
    field() { sed -n "s/^$1=//p" "$apps/$p.desktop"; }
    [ "$(field Exec)" = "$p" ] || fail "$p.desktop runs '$(field Exec)'"
    [[ ";$(field Categories)" == *";Game;"* ]] || fail "$p.desktop is not in the Game category"
    icon=$(field Icon)
    for s in "${icon_sizes[@]}"; do
      file=$root/usr/share/icons/hicolor/$s/apps/$icon.png
      [ "$(png_size "$file")" = "$s" ] || fail "$p's $s icon is $(png_size "$file" || echo missing)"
    done
  done
  # Made from frames of the programs: the intro's red text, the cycler's orange and blue.
  if command -v convert >/dev/null; then
    for check in "intro maxima.r>0.6&&maxima.b<0.2" "cycler maxima.r>0.6&&maxima.b>0.6"; do
      read -r p test <<<"$check"
      icon=$root/usr/share/icons/hicolor/48x48/apps/$p.png
      [ "$(convert "$icon" -format "%[fx:$test]" info:)" = 1 ] ||
        fail "$p's icon does not show the program's colours"
    done
  fi
  echo "ok: ${programs[*]}: valid, programs and ${#icon_sizes[@]} icon sizes installed"
  ;;

man_pages)
  need man
  for p in "${programs[@]}"; do
    page=$root/usr/share/man/man6/$p.6vga
    MANWIDTH=80 man --warnings -l "$page" 2>"$tmp/warnings" >"$tmp/text" ||
      fail "man $p.6vga failed"
    [ ! -s "$tmp/warnings" ] || fail "man $p.6vga warns: $(cat "$tmp/warnings")"
    head -n1 "$tmp/text" | grep -q "^${p^^}(6vga)" || fail "$p.6vga is not headed ${p^^}(6vga)"
    grep -q "vga-demos $version" "$tmp/text" || fail "$p.6vga does not give version $version"
    # Every option --help lists, in the page's source (as \-\-name).
    for option in $("$root/usr/games/$p" --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
      grep -qF -- "${option//-/\\-}" "$page" || fail "$p.6vga does not describe $option"
    done
    for section in OPTIONS KEYS "EXIT STATUS" ENVIRONMENT FILES EXAMPLES; do
      grep -q "^$section" "$tmp/text" || fail "$p.6vga has no $section section"
    done
    # Every environment variable --help lists, and every module installed, in the page.
    for variable in $("$root/usr/games/$p" --help | sed -n '/^Environment:/,/^$/p' |
      grep -o '[A-Z][A-Z_]*[A-Z]' | sort -u); do
      grep -qF -- "$variable" "$page" ||
        fail "$p.6vga does not describe $variable"
    done
    for module in "$root"/usr/lib/vga-demos/*.so; do
      grep -qF -- "${module##*/}" "$page" || fail "$p.6vga's FILES does not name ${module##*/}"
    done
  done
  echo "ok: ${programs[*]}: no warnings, every option and variable of --help, every module"
  ;;

deb)
  need cpack dpkg-shlibdeps convert
  [ -f "$build/packaging/icons/48x48/intro.png" ] || fail "no icons in the build: build it first"
  rm -rf "$work/deb"
  (cd "$build" && cpack -G DEB -B "$work/deb") >"$tmp/log" 2>&1 ||
    { cat "$tmp/log" >&2; fail "cpack failed"; }
  deb=$(echo "$work"/deb/vga-demos_*.deb)
  [ -f "$deb" ] || fail "cpack made no vga-demos_*.deb: $(ls "$work/deb")"
  echo "ok: ${deb##*/}"
  ;;

deb_contents)
  need dpkg-deb dpkg-shlibdeps
  deb=$(echo "$work"/deb/vga-demos_*.deb)
  [ -f "$deb" ] || skip "no package was made (install.deb did not run)"
  arch=$(dpkg --print-architecture)
  [ "${deb##*/}" = "vga-demos_${version}-1_$arch.deb" ] || fail "the package is named ${deb##*/}"
  same_files "$(expected_files /usr packaged)" \
    "$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { sub(/^\./, "", $6); print $6 }' | sort)" \
    "the package's files are not the expected ones"
  dpkg-deb -c "$deb" | awk '$2 != "root/root" { print; bad = 1 } END { exit bad }' ||
    fail "files not owned by root"
  # No file another installed package owns, as /usr/share/man/man6/intro.6.gz of manpages.
  mapfile -t files < <(expected_files /usr packaged)
  clashes=$(dpkg-query -S "${files[@]}" 2>/dev/null | grep -v '^vga-demos:')
  [ -z "$clashes" ] || fail "files of other packages: $clashes"
  field() { dpkg-deb -f "$deb" "$1"; }
  [ "$(field Package)" = vga-demos ] || fail "Package: $(field Package)"
  [ "$(field Version)" = "$version-1" ] || fail "Version: $(field Version)"
  # Two games: the section of games, as their manual section (6) and menu (Games) are.
  [ "$(field Section)" = games ] || fail "Section $(field Section), not games"
  [ "$(field Description | wc -l)" -gt 2 ] || fail "no extended description"
  # Depends is what dpkg-shlibdeps finds the programs and their modules need, but for the video
  # module, which is loaded only to record a video: what it alone needs is Recommends.
  mkdir -p "$tmp/unpacked/debian"
  dpkg-deb -x "$deb" "$tmp/unpacked" || fail "dpkg-deb -x failed"
  changelog=$(gzip -dc "$tmp/unpacked/usr/share/doc/vga-demos/changelog.Debian.gz" | head -n1)
  [[ "$changelog" == "vga-demos ($version-1) "* ]] ||
    fail "the changelog's latest entry is not $version-1: $changelog"
  echo "Source: vga-demos" >"$tmp/unpacked/debian/control"
  video=usr/lib/vga-demos/demos_video.so
  mapfile -t required < <(cd "$tmp/unpacked" && ls usr/games/* usr/lib/vga-demos/*.so |
    grep -vx "$video")
  shlibs=$(cd "$tmp/unpacked" &&
    dpkg-shlibdeps -O -dDepends "${required[@]}" -dRecommends "$video" 2>/dev/null)
  needed=$(sed -n 's/^shlibs:Depends=//p' <<<"$shlibs")
  recommended=$(sed -n 's/^shlibs:Recommends=//p' <<<"$shlibs")
  [ -n "$needed" ] && [ -n "$recommended" ] || fail "dpkg-shlibdeps found nothing: $shlibs"
  [ "$(field Depends)" = "$needed" ] || fail "Depends: $(field Depends); the binaries need: $needed"
  [ "$(field Recommends)" = "$recommended" ] ||
    fail "Recommends: $(field Recommends); the video module needs: $recommended"
  for lib in libc6 libsdl2-2.0-0 libpng16-16 libgif7; do
    [[ ", $(field Depends)," == *", $lib ("* ]] ||
      fail "Depends has no versioned $lib: $(field Depends)"
  done
  for lib in libavcodec59 libavformat59 libavutil57 libswscale6; do
    [[ ", $(field Depends)," != *", $lib "* ]] || fail "Depends has $lib: $(field Depends)"
    [[ ", $(field Recommends)," == *", $lib ("* ]] ||
      fail "Recommends has no versioned $lib: $(field Recommends)"
  done
  # No maintainer scripts: the package installs no public library, so no ldconfig to run.
  dpkg-deb -e "$deb" "$tmp/control"
  for script in preinst postinst prerm postrm; do
    [ ! -e "$tmp/control/$script" ] ||
      fail "the package has a $script: $(cat "$tmp/control/$script")"
  done
  for f in "${programs[@]/#/usr/games/}" usr/lib/vga-demos/demos_{video,window}.so; do
    file "$tmp/unpacked/$f" | grep -q ', stripped' || fail "$f is not stripped"
  done
  echo "ok: $(dpkg-deb -c "$deb" | grep -vc '^d') files; Depends: $(field Depends);" \
    "Recommends: $(field Recommends)"
  ;;

deb_lintian)
  need lintian
  deb=$(echo "$work"/deb/vga-demos_*.deb)
  [ -f "$deb" ] || skip "no package was made (install.deb did not run)"
  if ! lintian --fail-on error "$deb" >"$tmp/out" 2>"$tmp/err"; then
    cat "$tmp/out" "$tmp/err"
    fail "lintian found errors"
  fi
  grep -q '^E:' "$tmp/out" && fail "lintian: $(grep '^E:' "$tmp/out")"
  echo "ok: lintian: no errors; $(grep -c '^W:' "$tmp/out") warnings"
  sed 's/^/  /' "$tmp/out"
  ;;

dos_zip)
  need unzip
  zip=$build/vga-demos-$version-dos.zip
  [ -f "$build/dos/intro.com" ] || skip "the DOS programs are not built (no g++ -m16 or GNU ld)"
  [ -f "$zip" ] || fail "no ${zip##*/} (is zip installed?)"
  same_files "$(printf '%s\n' CYCLER.COM INTRO.COM README.TXT)" \
    "$(unzip -Z1 "$zip" | sort)" "the zip does not hold the DOS programs and README.TXT"
  for p in "${programs[@]}"; do
    unzip -p "$zip" "${p^^}.COM" | cmp -s - "$build/dos/$p.com" ||
      fail "${p^^}.COM is not build/dos/$p.com"
  done
  unzip -p "$zip" README.TXT >"$tmp/readme"
  [ -s "$tmp/readme" ] || fail "README.TXT is empty"
  # Every line ends in CR LF, and the text is plain ASCII.
  [ "$(tail -c2 "$tmp/readme" | od -An -c | tr -d ' ')" = '\r\n' ] ||
    fail "README.TXT does not end in CR LF"
  [ "$(tr -cd '\n' <"$tmp/readme" | wc -c)" = "$(grep -c $'\r$' "$tmp/readme")" ] ||
    fail "README.TXT has lines without CR LF"
  ! LC_ALL=C grep -q $'[^\t\r -~]' "$tmp/readme" || fail "README.TXT is not plain ASCII"
  for p in "${programs[@]}"; do
    grep -q "${p^^}.COM" "$tmp/readme" || fail "README.TXT does not name ${p^^}.COM"
  done
  echo "ok: ${zip##*/}: $(unzip -Z1 "$zip" | tr '\n' ' ')"
  ;;

web_tarball)
  tarball=$build/vga-demos-$version-web.tar.gz
  [ -f "$build/web/page/demos.wasm" ] || skip "the web page is not built (no emscripten)"
  [ -f "$tarball" ] || fail "no ${tarball##*/}"
  same_files "$( (cd "$build/web/page" && find . -type f) | sed 's,^\.,vga-demos,' | sort)" \
    "$(tar -tzf "$tarball" | grep -v '/$' | sort)" "the tarball does not hold the page"
  tar -tzf "$tarball" | grep -v '^vga-demos/' && fail "files outside vga-demos/"
  tar --numeric-owner -tvzf "$tarball" | awk '$2 != "0/0" { print; bad = 1 } END { exit bad }' ||
    fail "files not owned by root"
  # Folders 0755, files 0644: nothing in a web page is a program.
  tar -tvzf "$tarball" | awk '$1 !~ /^(drwxr-xr-x|-rw-r--r--)$/ { print; bad = 1 }
    END { exit bad }' || fail "files with modes other than 0755 folders and 0644 files"
  tar -xzf "$tarball" -C "$tmp" || fail "the tarball does not unpack"
  for f in $(cd "$build/web/page" && find . -type f); do
    cmp -s "$tmp/vga-demos/$f" "$build/web/page/$f" || fail "$f differs from the build's"
  done
  echo "ok: ${tarball##*/}: $(tar -tzf "$tarball" | grep -vc '/$') files in vga-demos/"
  ;;

*)
  fail "unknown mode $mode"
  ;;
esac
