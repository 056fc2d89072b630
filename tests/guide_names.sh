#!/usr/bin/env bash
# Keeps the guides' names real. Every name that README.md, HACKING.md and the newest section of
# CHANGELOG.md give in backquotes must exist: a file or folder in the tree, a `.ci/` script, a
# preset (`--preset NAME`, or NAME in the first column of HACKING's presets table), a test suite
# or test (`SuiteTest`, `SuiteTest.Name`), a name in camel case (a type, a function or a constant
# of the tree's code) and a name with an underscore (a target, a test, or a word of the code). Every preset and every `.ci/` script must be named in HACKING.md.
# Names with a placeholder (ARCH, TRIPLE, PROGRAM, VERSION, X.Y.Z, a new program's `name/`, ...),
# paths of the system, of build/ (or a build's own, such as Testing/) and of shared/ (the folder
# beside the checkout that CI's machines have) are left out, and so are the presets that only
# others inherit (hidden). Usage: tests/guide_names.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=${1:?usage: tests/guide_names.sh SOURCE_DIR BUILD_DIR}
build_dir=${2:?usage: tests/guide_names.sh SOURCE_DIR BUILD_DIR}
cd "$source_dir"

files=$(git ls-files 2>/dev/null || find . -type f -not -path './build/*' -printf '%P\n')
code_files=$(grep -v -E '\.md$' <<<"$files")
presets=$(sed -n 's/^ *"name": "\([^"]*\)".*/\1/p' CMakePresets.json | sort -u)
hidden=$(awk -F'"' '/"name":/ { name = $4 } /"hidden": true/ { print name }' CMakePresets.json)
cmake_files=$(grep -E '(^|/)CMakeLists\.txt$|\.cmake$' <<<"$files")
# The build's targets, by the folder CMake keeps for each, whatever the generator.
targets=$(find "$build_dir" -type d -name '*.dir' -path '*/CMakeFiles/*' -printf '%f\n' | sed 's/\.dir$//')
tests=$("${CTEST:-ctest}" --test-dir "$build_dir" -N 2>/dev/null | sed -n 's/^ *Test *#[0-9]*: \(.*\)$/\1/p')
failures=0

fail() {
  echo "$1: \`$2\` $3"
  failures=$((failures + 1))
}

# The backquoted names of a guide's text, one a line: "guide<TAB>name".
names_of() {
  local guide=$1 text=$2
  { grep -o '`[^`]*`' <<<"$text" || true; } | sed 's/^`//; s/`$//' | sed "s|^|$guide\t|"
}

is_placeholder() {
  [[ $1 =~ (ARCH|TRIPLE|PROGRAM|NAME|VERSION|FAMILY|SET|BIN_DIR|RUNS|CPU|DIR|REV|X\.Y\.Z|N\.g|\<|\>|\*|\.\.\.|\{|\$) ]] ||
    [[ $1 =~ (^|/)name([/._]|$) ]]
}

path_exists() {
  local path=${1%/}
  [ -e "$path" ] && return 0
  # A file or a folder named by its last part alone, or from inside its folder.
  grep -q -E "(^|/)${path//./\\.}(/|$)" <<<"$files"
}

check_name() {
  local guide=$1 name=$2 word
  is_placeholder "$name" && return 0
  if [[ $name == *" "* ]]; then
    # A command: its presets and its scripts.
    for word in $(grep -o -E -- '--preset[= ][a-z0-9-]+' <<<"$name" | sed 's/--preset[= ]//'); do
      grep -qx -- "$word" <<<"$presets" || fail "$guide" "$word" "is no preset"
    done
    for word in $(grep -o -E '(^|[ ])\.ci/[a-z-]+' <<<"$name" | tr -d ' '); do
      [ -x "$word" ] || fail "$guide" "$word" "is no script"
    done
    return 0
  fi
  case $name in
    /* | build/* | shared/* | Testing/* | ~* | http* | -* | *=* | *:*) return 0 ;;
    .ci/*) [ -x "$name" ] || fail "$guide" "$name" "is no script" ;;
    */* | *.cpp | *.h | *.inc | *.md | *.cmake | *.json | *.sh | *.S | *.txt | *.in)
      path_exists "$name" || fail "$guide" "$name" "is no file of the tree" ;;
    *)
      if [[ $name =~ ^[A-Z][A-Za-z0-9]*Test(\.[A-Za-z0-9_]+)?$ ]]; then
        local suite=${name%%.*} test=${name#*.}
        grep -rqw -- "$suite" tests || fail "$guide" "$name" "is no test suite"
        if [ "$test" != "$name" ]; then
          grep -rqw -- "$test" tests || fail "$guide" "$name" "is no test"
        fi
      elif [[ $name =~ ^(k?[A-Z][a-z0-9]+[A-Z][A-Za-z0-9]*)(\(\))?$ ]]; then
        # A type, a function or a constant of the code (`FolderWalk`, `ThisBuildsTable()`).
        xargs grep -qw -- "${BASH_REMATCH[1]}" <<<"$code_files" 2>/dev/null ||
          fail "$guide" "$name" "is no word of the code"
      elif [[ $name =~ ^[a-z][a-z0-9]*(_[a-z0-9]+)+$ ]]; then
        grep -qx -- "$name" <<<"$targets" && return 0
        grep -q -E -- "(^|[/_])$name([/ ]|$)" <<<"$tests" && return 0
        # A word of the code: a function, a variable, a CMake option; or a name CMake makes
        # (fuzz_${side} for each side).
        xargs grep -qw -- "$name" <<<"$code_files" 2>/dev/null && return 0
        xargs grep -qF -- "${name%%_*}_\${" <<<"$cmake_files" 2>/dev/null &&
          xargs grep -qw -- "${name#*_}" <<<"$cmake_files" 2>/dev/null && return 0
        fail "$guide" "$name" "is no target, test or word of the code"
      fi
      ;;
  esac
}

newest_section=$(awk '/^## /{n++} n == 1' CHANGELOG.md)
{
  names_of README.md "$(cat README.md)"
  names_of HACKING.md "$(cat HACKING.md)"
  names_of CHANGELOG.md "$newest_section"
} >"$build_dir/guide_names.txt"
while IFS=$'\t' read -r guide name; do
  check_name "$guide" "$name"
done <"$build_dir/guide_names.txt"

# Presets and scripts anywhere in the guides' text, their command blocks too.
for guide in README.md HACKING.md; do
  for preset in $(grep -o -E -- '--preset[= ][a-z0-9-]+' "$guide" | sed 's/--preset[= ]//' | sort -u); do
    grep -qx -- "$preset" <<<"$presets" || fail "$guide" "$preset" "is no preset"
  done
  for script in $(grep -o -E '\.ci/[a-z-]+' "$guide" | sort -u); do
    [ -x "$script" ] || fail "$guide" "$script" "is no script"
  done
done

# HACKING's presets table names a preset in its first column.
while read -r preset; do
  grep -qx -- "$preset" <<<"$presets" || fail HACKING.md "$preset" "is no preset (the presets table)"
done < <(awk '/^## Presets/{on=1; next} /^## /{on=0} on' HACKING.md |
  sed -n 's/^| `\([a-z0-9-]*\)`.*/\1/p')

# Every preset and every script is named in HACKING.md.
for preset in $presets; do
  grep -qx -- "$preset" <<<"$hidden" && continue
  grep -q -- "\`$preset\`\|--preset $preset\b" HACKING.md || fail HACKING.md "$preset" "is a preset HACKING.md never names"
done
for script in .ci/*; do
  grep -qF -- "$script" HACKING.md || fail HACKING.md "$script" "is a script HACKING.md never names"
done

if [ "$failures" -ne 0 ]; then
  echo "$failures names of the guides are not real"
  exit 1
fi
echo "every name the guides give is real"
