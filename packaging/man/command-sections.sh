#!/usr/bin/env bash
# Writes a help2man include file with a COMMANDS section made of each
# command's --help (subcommands' too), so every command the program has is
# in its man page. Usage: command-sections.sh PROGRAM OUT
set -euo pipefail
program=$1
out=$2

# The subcommands a command's --help lists, one a line.
subcommands() {
    "$program" "$@" --help | awk '
        /^Subcommands:$/ { listing = 1; next }
        /^[^ ]/ { listing = 0 }
        listing && /^  [^ ]/ { print $1 }'
}

# One command's --help as roff: its description, usage and each option or
# argument as a tagged paragraph.
page() {
    "$program" "$@" --help | awk '
        function roff(text) {
            gsub(/\\/, "\\e", text)
            sub(/^[.'\'']/, "\\\\\\&&", text)
            return text
        }
        function flush() {
            # Every command has it: the page says so once.
            if (term == "-h,--help") term = ""
            if (term != "") {
                # A heading ("Options:") only above what it heads.
                if (heading != "") printf ".PP\n%s\n", roff(heading)
                heading = ""
                printf ".TP\n.B %s\n%s\n", roff(term), roff(text)
            }
            term = ""; text = ""
        }
        NR == 1 { print roff($0); next }
        /^Usage: / { flush(); printf ".PP\n%s\n", roff($0); next }
        /^[^ ].*:$/ { flush(); heading = $0; next }
        /^  [^ ]/ {
            flush()
            line = substr($0, 3)
            split_at = match(line, /   */)
            if (split_at) {
                term = substr(line, 1, split_at - 1)
                text = substr(line, split_at + RLENGTH)
            } else {
                term = line
            }
            next
        }
        /^   / { sub(/^ +/, ""); text = text (text == "" ? "" : " ") $0; next }
        END { flush() }'
}

walk() {
    local command
    for command in $(subcommands "$@"); do
        printf '.SS "%s"\n' "$* $command" | sed 's/" /"/'
        page "$@" "$command"
        walk "$@" "$command"
    done
}

{
    echo "[COMMANDS]"
    echo "Each command's options (and \\-h, \\-\\-help); \\fBkestrune\\-cli\\fR \\fICOMMAND\\fR \\fB\\-\\-help\\fR shows the same."
    walk
} >"$out"
