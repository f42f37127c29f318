#!/usr/bin/env bash
# The C libraries of the Windows build, for mingw-w64, from Debian's own
# source packages: OpenSSL (openssl), libpq with it (postgresql-15) and
# libzint (zint), static. apt-get source fetches them, checking them against
# the signed index. Each is built once per machine into a cache outside the
# clone, keyed by the source's version, the SHA-256 of its .dsc (which holds
# those of its tarballs) and the digest of its recipe here and of the
# toolchain: a later clean clone finds them there. Prints each hit and each build's time.
#   scripts/windows-libs.sh OUT.cmake
# OUT.cmake sets KESTRUNE_WINDOWS_<NAME>_DIR to each library's folder
# (include/, lib/).
#   KESTRUNE_LIBRARY_CACHE  the cache (default: $XDG_CACHE_HOME/kestrune/mingw-w64)
#   KESTRUNE_BUILD_JOBS     compile jobs (default: the cores)
set -euo pipefail

[ $# -eq 1 ] || { echo "usage: $0 OUT.cmake" >&2; exit 2; }
out=$1
top=$(cd "$(dirname "$0")/.." && pwd)
jobs=${KESTRUNE_BUILD_JOBS:-$(nproc)}
cache=${KESTRUNE_LIBRARY_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/kestrune/mingw-w64}
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
host=x86_64-w64-mingw32
cc=$host-gcc-posix
toolchain=$(sha256sum <"$top/cmake/mingw-w64-x86_64.cmake")
mkdir -p "$cache"
# One build at a time per machine: another clone waits, then finds it.
exec 9>"$cache/.lock"
flock 9

say() { echo "windows-libs: $*" >&2; }

# "FILE.dsc SHA256" of the source package SOURCE as apt would fetch it.
dsc_of() {
    apt-get source --print-uris -qq "$1" 2>/dev/null |
        awk '$2 ~ /\.dsc$/ { sub(/^SHA256:/, "", $4); print $2, $4; exit }'
}

# "KEY VERSION SHA256 SOURCE" for each source package NAME can come from: the
# candidate first, then the release's own suite (where a security archive
# serves no sources).
sources_of() {
    local name=$1 build=$2 extra=$3 source dsc sha version recipe
    local sources=("$name")
    [ -z "$codename" ] || sources+=("$name/$codename")
    for source in "${sources[@]}"; do
        read -r dsc sha < <(dsc_of "$source") || continue
        version=${dsc#"${name}_"}
        version=${version%.dsc}
        recipe=$( (declare -f "$build" && echo "$toolchain $extra") | sha256sum | cut -c1-12)
        echo "$name-$version-${sha:0:16}-$recipe $version $sha $source"
    done
}

# Sets dir to NAME's folder in the cache: one built before, else built now
# from the first source that can be fetched.
library() {
    local name=$1 build=$2 extra=${3:-} line key version sha source dsc start work
    local sources
    mapfile -t sources < <(sources_of "$name" "$build" "$extra")
    for line in "${sources[@]}"; do
        read -r key version sha source <<<"$line"
        dir="$cache/$key"
        if [ -f "$dir/.built" ]; then
            say "cache hit: $name $version (.dsc SHA-256 $sha) in $dir"
            return 0
        fi
    done
    for line in "${sources[@]}"; do
        read -r key version sha source <<<"$line"
        dir="$cache/$key"
        dsc="${name}_$version.dsc"
        work=$(mktemp -d "$cache/work.XXXXXX")
        if ! (cd "$work" && apt-get source -qq "$source" >"$work/source.log" 2>&1); then
            say "$source: its sources cannot be fetched here ($(grep -m1 '^E:' "$work/source.log" || true))"
            rm -rf "$work"
            continue
        fi
        if [ "$(sha256sum "$work/$dsc" | cut -d' ' -f1)" != "$sha" ]; then
            say "$dsc differs from the index's SHA-256 $sha: refusing to build it"
            rm -rf "$work"
            exit 1
        fi
        say "building $name $version (.dsc SHA-256 $sha) with -j$jobs"
        start=$SECONDS
        rm -rf "$dir.new"
        mkdir -p "$dir.new/include" "$dir.new/lib"
        if ! (cd "$work"/*/ && "$build" "$dir.new") >"$work/build.log" 2>&1; then
            tail -n 40 "$work/build.log" >&2
            say "building $name failed; the log: $work/build.log"
            exit 1
        fi
        printf '%s %s %s\n' "$name" "$version" "$sha" >"$dir.new/.built"
        rm -rf "$dir"
        mv "$dir.new" "$dir"
        rm -rf "$work"
        say "built $name $version in $((SECONDS - start)) s"
        return 0
    done
    say "no source of $name can be had: is a deb-src line listed (scripts/deb-src.sh)?"
    exit 1
}

build_openssl() {
    # The configuration folder where only administrators write, as
    # OpenSSL's own Windows default: never one a user could plant a file in.
    ./Configure mingw64 no-shared no-tests no-module no-engine no-dso no-legacy \
        --cross-compile-prefix="$host-" CC=gcc-posix --prefix="$1" --libdir=lib \
        --openssldir="C:/Program Files/Common Files/SSL"
    make -j"$jobs" build_libs
    make install_dev
}

build_zint() {
    cmake -S . -B build -G Ninja -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64-x86_64.cmake" \
        -DCMAKE_CROSSCOMPILING_EMULATOR= -DCMAKE_BUILD_TYPE=Release -DZINT_STATIC=ON \
        -DZINT_USE_PNG=OFF -DZINT_USE_QT=OFF
    cmake --build build -j"$jobs" --target zint-static
    cp build/backend/libzint-static.a "$1/lib/libzint.a"
    cp backend/zint.h "$1/include/"
}

build_libpq() {
    ./configure --host="$host" CC="$cc" --with-ssl=openssl --without-readline --without-zlib \
        --without-icu --with-includes="$openssl/include" --with-libraries="$openssl/lib"
    make -C src/interfaces/libpq -j"$jobs"
    # Static: libpq's objects and what they take of src/common and src/port,
    # linked into one object whose only global symbols are libpq's own API.
    # The rest (its threads for Windows, its helpers) stays inside, clear of
    # the program's and other libraries' names (winpthreads, libzint).
    local objects
    objects=$(ls src/interfaces/libpq/*.o | grep -v '/win32ver\.o$')
    # shellcheck disable=SC2086
    "$host-ld" -r -o libpq-all.o $objects src/common/libpgcommon_shlib.a \
        src/port/libpgport_shlib.a
    awk '$1 !~ /^#/ && NF >= 2 { print $1 }' src/interfaces/libpq/exports.txt >exports.list
    # The compiler's pointers to data of other objects are shared by all.
    "$host-nm" libpq-all.o | awk '$NF ~ /^\.refptr\./ { print $NF }' | sort -u >>exports.list
    "$host-objcopy" --keep-global-symbols=exports.list libpq-all.o
    "$host-ar" rcs "$1/lib/libpq.a" libpq-all.o
    cp src/interfaces/libpq/libpq-fe.h src/interfaces/libpq/libpq-events.h \
        src/include/postgres_ext.h src/include/pg_config_ext.h "$1/include/"
}

library openssl build_openssl
openssl=$dir
library zint build_zint
zint=$dir
# libpq is built against this OpenSSL: its key follows.
library postgresql-15 build_libpq "-$(basename "$openssl" | sha256sum | cut -c1-8)"
libpq=$dir

mkdir -p "$(dirname "$out")"
cat >"$out.new" <<EOF
set(KESTRUNE_WINDOWS_OPENSSL_DIR "$openssl")
set(KESTRUNE_WINDOWS_ZINT_DIR "$zint")
set(KESTRUNE_WINDOWS_LIBPQ_DIR "$libpq")
EOF
mv "$out.new" "$out"
