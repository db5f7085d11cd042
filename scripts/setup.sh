#!/usr/bin/env bash
# Installs the Debian packages the project needs (when run as root), or says how to.
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config git
  libcurl4-openssl-dev libcpp-httplib-dev libssl-dev zlib1g-dev libbrotli-dev
  rapidjson-dev libsimdjson-dev libsqlite3-dev libpq-dev postgresql nginx-light wrk
  libfreetype-dev fonts-dejavu-core fonts-noto-cjk fonts-noto-color-emoji libmd4c-dev
  libsdl2-dev libsdl2-ttf-dev libsdl2-mixer-dev libsdl2-image-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libturbojpeg0-dev libpng-dev libv4l-dev libtesseract-dev libpoppler-cpp-dev poppler-utils
  tesseract-ocr-eng tesseract-ocr-tur tesseract-ocr-fra tesseract-ocr-deu tesseract-ocr-spa
  tesseract-ocr-jpn tesseract-ocr-ita tesseract-ocr-por tesseract-ocr-ara
  libsystemd-dev libsecret-1-dev gnome-keyring dbus python3-dbus at-spi2-core python3-pyatspi gir1.2-atspi-2.0 libglib2.0-bin
  libespeak-ng-dev espeak-ng-data libpocketsphinx-dev libsphinxbase-dev pocketsphinx-en-us flite
  xvfb xauth xdotool curl libx11-dev
  libicu-dev libpugixml-dev libharfbuzz-dev
  help2man man-db desktop-file-utils appstream dpkg-dev python3 clang-format
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -eq 0 ]; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    # Waits for another package manager run instead of failing on its lock.
    apt-get -o DPkg::Lock::Timeout=900 update -qq
    apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "${missing[@]}"
  else
    echo "Missing Debian packages. Install them with:"
    echo "  sudo apt-get install -y ${missing[*]}"
    exit 1
  fi
fi

# The official OpenAI Node SDK, which bench/stream_compare_bench measures our client against
# (pinned in bench/openai-node/package-lock.json). Only where npm is; the benchmark says so
# when the SDK is missing, and nothing else needs it.
node_bench="$(dirname "$0")/../bench/openai-node"
if command -v npm >/dev/null 2>&1 && [ ! -d "$node_bench/node_modules/openai" ]; then
  npm ci --prefix "$node_bench" --no-audit --no-fund --silent ||
    echo "The OpenAI Node SDK could not be installed; stream_compare_bench skips its comparison."
fi
