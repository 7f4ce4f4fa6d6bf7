#!/bin/sh
# Formats every C++ source of the project with the style in .clang-format.
# With --check it changes nothing and fails when a file is not formatted.
set -e
cd "$(dirname "$0")/.."
files=$(git ls-files 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'bench/*.cpp' 'bench/*.h' 'fuzz/*.cpp' 'fuzz/*.h')
if [ "$1" = "--check" ]; then
    exec clang-format --dry-run --Werror $files
fi
exec clang-format -i $files
