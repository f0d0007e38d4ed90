#!/usr/bin/env bash
# Fails where an ELF file under DIR needs a symbol version past the baseline that the portable
# folder's README promises the player's system: glibc 2.35 and GCC 12's run-times. Each file
# and version past it is named on standard output.
# Usage: packaging/bundle-baseline.sh DIR
set -euo pipefail
[[ $# -eq 1 && -d "$1" ]] || {
    echo "usage: $0 DIR" >&2
    exit 2
}
declare -A newest=([GLIBC]=2.35 [GLIBCXX]=3.4.30 [CXXABI]=1.3.13 [GCC]=12.0.0)
status=0
while IFS= read -r -d '' file; do
    [[ "$(head -c 4 "$file" | tr -d '\0')" == $'\x7fELF' ]] || continue
    # "Version References" lists, per library, each version the file needs of it.
    for version in $(objdump -p "$file" |
        awk '/^Version References:/ { on = 1; next } on && /^$/ { exit } on && NF == 4 { print $4 }'); do
        family=${version%_*} number=${version##*_}
        [[ -n "${newest[$family]:-}" && "$number" =~ ^[0-9.]+$ ]] || continue
        if [[ "$(printf '%s\n' "$number" "${newest[$family]}" | sort -V | tail -n 1)" != \
            "${newest[$family]}" ]]; then
            echo "${file#"$1"/} needs $version, past the baseline's ${family}_${newest[$family]}"
            status=1
        fi
    done
done < <(find "$1" -type f -print0 | sort -z)
exit $status
