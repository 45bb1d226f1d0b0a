# True when the package is installed, or an installed package provides it
# (NodeSource's nodejs, for one, carries npm and conflicts with Debian's).
package_installed() {
    local package=$1
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" && return 0
    dpkg-query -W -f='${Status}\t${Provides}\n' 2>/dev/null | grep "^install ok installed" | cut -f2 |
        tr ',' '\n' | sed 's/^ *//; s/ .*//' | grep -xF "$package" >/dev/null
}

# Installs the Debian packages the build needs, once: nothing is fetched when
# every package is present already.
#
#   ensure_packages NAME...
ensure_packages() {
    local missing=()
    local package
    for package in "$@"; do
        if ! package_installed "$package"; then
            missing+=("$package")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0

    echo "Installing missing Debian packages: ${missing[*]}"
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        if ! command -v sudo >/dev/null; then
            echo "error: packages missing (${missing[*]}) and not running as root; install them or rerun as root" >&2
            return 1
        fi
        sudo=(sudo)
    fi
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# What the default (Linux) configuration builds with: the library, the
# producer, the demo, the tools and their tests (the farm's test runs a
# Slurm cluster on this machine: slurm-wlm and munge).
ORVANE_NATIVE_PACKAGES=(
    cmake ninja-build g++ clang-14 libclang-rt-14-dev
    libgtest-dev libbenchmark-dev
    openjdk-17-jdk-headless junit5
    libcli11-dev libpng-dev libopenexr-dev nlohmann-json3-dev
    libfreetype-dev fonts-dejavu-core
    pkg-config python3-numpy python3-pytest python3-setuptools python3-venv python3-pip
    slurm-wlm munge
)
# Debian's Maven with the plugins an application's offline build of the
# orvane-ab jar needs (tests/java/consumer), from /usr/share/maven-repo.
ORVANE_MAVEN_PACKAGES=(
    maven libmaven-compiler-plugin-java libmaven-resources-plugin-java libmaven-jar-plugin-java
    libsurefire-java libmaven-install-plugin-java
)
# The Windows cross build and Wine, to run its tests.
ORVANE_CROSS_PACKAGES=(g++-mingw-w64-x86-64 wine64)
# The Linux library for glibc 2.28 and newer: npm installs Zig into the
# build tree (cmake/zig-glibc228.cmake).
ORVANE_GLIBC228_PACKAGES=(nodejs npm)

# The image tools abdump's tests hold its pictures and figures to.
ORVANE_YARDSTICK_PACKAGES=(openimageio-tools openexr imagemagick)

ORVANE_BUILD_PACKAGES=("${ORVANE_NATIVE_PACKAGES[@]}" "${ORVANE_MAVEN_PACKAGES[@]}" "${ORVANE_CROSS_PACKAGES[@]}"
                       "${ORVANE_GLIBC228_PACKAGES[@]}" "${ORVANE_YARDSTICK_PACKAGES[@]}")
