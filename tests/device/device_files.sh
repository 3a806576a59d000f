# The device's files in the tree, without build trees and version control. Sourced.
#   device_files ROOT PATTERN   prints each file named PATTERN, relative to ROOT, sorted
device_files() {
    (cd "$1" && find . \( -name .git -o -name 'build*' -o -name node_modules \) -prune \
        -o -type f -name "$2" -print | sed 's|^\./||' | LC_ALL=C sort)
}
