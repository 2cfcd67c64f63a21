#!/usr/bin/env bash
# Writes the sample images "Application.hex" and "Programs.hex" into a folder (default:
# build, beside the executable) unless they are there already.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build}
folder=${2:-$BUILD}
mkdir -p "$folder"
[ -f "$folder/Application.hex" ] ||
  "$BUILD/qv5713-mkimage" --kind app --out "$folder/Application.hex" --size 262144 --seed 2024
[ -f "$folder/Programs.hex" ] ||
  "$BUILD/qv5713-mkimage" --kind data --out "$folder/Programs.hex" --size 65536 --sections 2 --seed 37
