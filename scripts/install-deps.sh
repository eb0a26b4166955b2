#!/usr/bin/env bash
# Installs every package that building, testing and benchmarking Vorlan needs,
# from Debian's archive. Safe to run again: when everything is present it only
# checks and returns.
set -euo pipefail

packages=(
  # toolchain (lld links the large test executables several times faster)
  g++ cmake ninja-build ccache pkg-config lld
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # fuzz targets (clang with its libFuzzer runtime)
  clang libclang-rt-dev
  # multiple-precision reference values for the interval tests (tests only)
  libmpfr-dev
  # exact rationals (GMP's C++ classes) for the claims oracles' truth (tests and benchmarks only)
  libgmp-dev
  # LP / MIP (COIN-OR CLP and CBC behind the mipsolver facade)
  coinor-libclp-dev coinor-libcbc-dev
  # CoinUtils' MPS reader and the COIN-OR sample models the MPS reader's
  # oracle compares against (tests and benchmarks only)
  coinor-libcoinutils-dev
  # the CBC command line, beside which the search-quality benchmark runs (benchmarks only)
  coinor-cbc
  # Bonmin's MINLP library (over Ipopt and Cbc), beside which the MINLP tests
  # check optima, and the GLPK and SYMPHONY command lines, beside which the
  # MIP benchmark runs (tests and benchmarks only, never linked into the library)
  coinor-libbonmin-dev glpk-utils coinor-symphony
  # MiniZinc with Gecode's FlatZinc solver, beside which the job-shop
  # benchmark runs (benchmarks only, run as separate programs)
  minizinc flatzinc
  # dense linear algebra
  liblapack-dev libopenblas-dev
  # sparse orderings (AMD) for the symmetric factorizations
  libsuitesparse-dev
  # a second interior-point solver and its sparse solver, beside which the
  # nonlinear tests and benchmarks check results (tests and benchmarks only)
  coinor-libipopt-dev libmumps-seq-dev
  # NLopt's derivative-free methods, beside which the black-box benchmark
  # runs (benchmarks only)
  libnlopt-dev
  # parallel loops and sorts
  libtbb-dev
  # Boost: Asio/Beast, System, Date_Time, Lexical_Cast, Container, Dynamic_Bitset, String Algorithms
  libboost-dev libboost-system-dev libboost-date-time-dev libboost-container-dev
  # graphs
  liblemon-dev
  # TLS, HTTP client, compression
  libssl-dev libcurl4-openssl-dev zlib1g-dev libzstd-dev liblz4-dev
  # the public root certificates the library trusts by default (read at
  # build time into the library's data)
  ca-certificates
  # spreadsheets (libzip + pugixml)
  libzip-dev libpugixml-dev
  # an independent reader and writer of spreadsheet workbooks, against which
  # the workbook tests compare files (tests only)
  python3-openpyxl
  # hash maps
  libtsl-hopscotch-map-dev
  # Unicode character database (the modeler's character classes are generated from it)
  unicode-data
  # the modeling language's scanner and GLR parser are generated
  flex bison
  # the Java binding (JNI headers, javac -h) and its Java tests
  openjdk-17-jdk-headless default-jdk-headless junit5
  # a comma-decimal locale (de_DE.UTF-8), under which the number readers and
  # writers are tested to ignore the host's locale (tests only)
  locales
)

# Generates de_DE.UTF-8 once; nothing when it exists or locale-gen is absent.
ensure_test_locale() {
  command -v locale-gen >/dev/null 2>&1 || return 0
  case "$(locale -a 2>/dev/null)" in *de_DE.utf8*) return 0 ;; esac
  local sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  if grep -q '^# *de_DE.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null; then
    $sudo sed -i 's/^# *de_DE.UTF-8 UTF-8/de_DE.UTF-8 UTF-8/' /etc/locale.gen
  elif ! grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null; then
    echo 'de_DE.UTF-8 UTF-8' | $sudo tee -a /etc/locale.gen >/dev/null
  fi
  $sudo locale-gen >/dev/null
}

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  ensure_test_locale
  exit 0
fi

echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
ensure_test_locale
