#!/usr/bin/env bash
# Bounded libFuzzer runs of the frame decoder, the PDU parser, the chip's
# text form of keys (backups, the adapter's store files), the TOML settings
# files and the name template, built with clang and sanitizers (preset
# fuzz). Prints how many inputs each target ran; fails on a crash, a
# sanitizer report or a hang.
#   KESTRUNE_FUZZ_BUILD    build directory (default build/fuzz)
#   KESTRUNE_FUZZ_SECONDS  time per target (default 20)
#   KESTRUNE_BUILD_JOBS    compile jobs (default 2)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${KESTRUNE_FUZZ_BUILD:-build/fuzz}
jobs=${KESTRUNE_BUILD_JOBS:-2}
seconds=${KESTRUNE_FUZZ_SECONDS:-20}
targets=(frame_decoder_fuzz pdu_parser_fuzz key_text_fuzz settings_file_fuzz name_template_fuzz)

cmake --preset fuzz -B "$build" >/dev/null
cmake --build "$build" -j"$jobs" --target "${targets[@]}"

# Writes the bytes given in hexadecimal to a file.
seed() {
    local file=$1 hex=$2 escaped=""
    for byte in $hex; do escaped+="\\x$byte"; done
    printf "$escaped" >"$file"
}

seeds_frame_decoder_fuzz() {
    local dir=$1
    seed "$dir/sync" "C0 40 41 00 7E DA DC ED ED A9 7A C0"
    seed "$dir/ack-no-crc" "C0 18 00 00 E7 C0"
    seed "$dir/ps-size" "C0 DB DC 22 01 1C 00 00 09 00 01 00 06 30 00 00 99 02 00 00 07 00 00 00 03 25 C0"
    seed "$dir/get-resp" "C0 D2 42 01 EA 01 00 0A 00 03 00 03 70 00 00 93 02 02 00 07 00 DB DC 00 DB DD 00 FE 99 C0"
}

seeds_pdu_parser_fuzz() {
    local dir=$1
    seed "$dir/ps-size" "00 00 09 00 01 00 06 30 00 00 99 02 00 00 07 00 00 00"
    seed "$dir/get-resp" "01 00 0A 00 03 00 03 70 00 00 93 02 02 00 07 00 C0 00 DB 00"
    seed "$dir/hc-command" "00 FC 13 C2 02 00 09 00 02 00 03 70 00 00 C2 01 01 00 01 00 80 08"
    seed "$dir/hc-event" "FF 13 C2 01 00 09 00 01 00 06 30 00 00 99 02 00 00 07 00 00 00"
}

seeds_key_text_fuzz() {
    local dir=$1
    printf '// kestrune-cli backup of 0002:5B:12A1B2, firmware 1.07, 2026-12-16T21:30:00Z\n&0291 = 0005\n&0293 = 0057 0069 0072\n' >"$dir/backup"
    printf '&0001 = 0012 a1b2 005b 0002\r\n&0294 =\r\n&02B2 = 2E31 3730\r\n// end\r\n' >"$dir/store-crlf"
    printf '&0291 = 0005\n&0291 = 0004\n&1234 = 1 22 333 4444\n' >"$dir/duplicate"
}

seeds_settings_file_fuzz() {
    local dir=$1
    printf 'name = "Pump-7"\nbaud = 115200\npeer = "none"\n' >"$dir/profile"
    printf 'role = "master"\npeer = "1A2B:3C:4D5E6F"\ndiscoverable = false\nhandshake = "on"\n' >"$dir/master"
    printf "pin = '1234'\nparity = \"even\"\nstop-bits = 2\n[table]\nx = 1\n" >"$dir/table"
}

seeds_name_template_fuzz() {
    local dir=$1
    printf 'Unit-{seq:04}' >"$dir/seq"
    printf 'P-{addr4}-{lap} {{x}}' >"$dir/fields"
    printf '{addr}-{addr}-{addr}' >"$dir/too-long"
}

for target in "${targets[@]}"; do
    corpus="$build/corpus/$target"
    artifacts="$build/artifacts"
    log="$build/$target.log"
    mkdir -p "$corpus" "$artifacts"
    "seeds_$target" "$corpus"
    # Room for frames above the largest packet, so the size bound is reached.
    max_len=4096
    [ "$target" = frame_decoder_fuzz ] && max_len=9000
    # A name is short: past 40 characters only the length check is met.
    [ "$target" = name_template_fuzz ] && max_len=256
    if ! "$build/fuzz/$target" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
        -max_len="$max_len" \
        -dict="fuzz/$target.dict" -artifact_prefix="$artifacts/$target-" "$corpus" >"$log" 2>&1; then
        tail -n 40 "$log"
        echo "$target: FAILED (log $log, inputs in $artifacts)"
        exit 1
    fi
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "$target: ${runs:-?} executions in ${seconds} s, all clean"
done
