#!/bin/sh
# cmake --install into a fresh prefix: the command runs, the man page reads with man -l and has
# its sections, the bash completion completes commands, options and directions, and every
# option that vorn mirror --help names is in both. Usage: install-test.sh BUILD_DIR
set -eu
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

cmake --install "$build" --prefix "$prefix" >/dev/null
vorn=$prefix/bin/vorn
page_file=$prefix/share/man/man1/vorn.1
completion=$prefix/share/bash-completion/completions/vorn
"$vorn" --version | grep -q '^vorn 2\.0, with libvips' || fail "the installed vorn does not run"

page=$(LC_ALL=C MANWIDTH=100 man -l "$page_file" 2>"$prefix/man-warnings.txt" | col -b)
[ -s "$prefix/man-warnings.txt" ] && fail "man -l warns: $(cat "$prefix/man-warnings.txt")"
for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" EXAMPLES FILES "SEE ALSO"; do
    printf '%s\n' "$page" | grep -qx "$section" || fail "the man page has no $section section"
done

# What bash offers for the words, the last one being completed.
complete_words() {
    bash --norc -c '. "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _vorn
                    printf "%s\n" "${COMPREPLY[@]}" | sort | tr "\n" " "' sh "$completion" "$@"
}
check_completion() {
    expected=$1
    shift
    got=$(complete_words "$@")
    [ "$got" = "$expected" ] || fail "completing '$*' gives '$got', not '$expected'"
}
check_completion "--direction " vorn mirror --dir
check_completion "mirror " vorn mi
check_completion "b both " vorn mirror -d b
check_completion "--direction=horizontal " vorn mirror --direction=ho
check_completion "horizontal " vorn mirror --direction = ho
check_completion "tif tiff " vorn mirror --format ti
check_completion "--in-place " vorn mirror --in

for option in $("$vorn" mirror --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
    printf '%s\n' "$page" | grep -q -- "$option" || fail "the man page does not name $option"
    grep -q -- "$option" "$completion" || fail "the completion does not offer $option"
done
[ "$failures" -eq 0 ]
