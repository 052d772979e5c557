#!/bin/bash
# Checks that every folder of the module includes only its own headers and
# those of the folders below it (ARCHITECTURE.md, "Layers"). Prints each
# include that reaches up or sideways and fails if there is one.
#
#   scripts/check-layers.sh
set -u
ROOT=$(cd "$(dirname "$0")/.." && pwd)

# folder: the folders it may include from, itself first.
declare -A allowed=(
  [plugin]="plugin fulltext docinfo hostapi settings textcache base platform"
  [fulltext]="fulltext layout hostapi settings textcache base platform"
  [docinfo]="docinfo hostapi settings base platform"
  [hostapi]="hostapi"
  [layout]="layout base platform"
  [settings]="settings base platform"
  [textcache]="textcache settings base platform"
  [base]="base"
  [platform]="platform"
)

status=0
for folder in "${!allowed[@]}"; do
  for file in "$ROOT/$folder"/*.h "$ROOT/$folder"/*.cc; do
    [ -e "$file" ] || continue
    while IFS= read -r included; do
      top=${included%%/*}
      case " ${allowed[$folder]} " in
        *" $top "*) ;;
        *)
          echo "${file#"$ROOT"/}: includes $included"
          status=1
          ;;
      esac
    done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\/[^"]*\)".*/\1/p' "$file")
  done
done
[ $status -eq 0 ] && echo "layers: every include is of the folder itself or below"
exit $status
