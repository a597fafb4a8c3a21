#!/usr/bin/env bash
# Renders the PNG sizes of the hicolor theme from the SVG (librsvg2-bin). Run after changing
# the SVG and commit the PNGs with it; the build installs both.
set -euo pipefail
cd "$(dirname "$0")"
for size in 16 22 24 32 48 64 128 256; do
  mkdir -p "$size"
  rsvg-convert -w "$size" -h "$size" org.orvane.Orvane.svg -o "$size/org.orvane.Orvane.png"
done
