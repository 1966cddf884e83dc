#!/bin/sh
# What the sandbox's npm stand-ins share. Each stand-in answers --version itself and hands
# everything else here with its own version and Node prefix: `npm.sh VERSION PREFIX ARGS…`.
# What the "registry" offers is registry.tsv beside this file (name, latest version, every
# published version, engines.node, executables, joined by commas). Installs really change the
# prefix's lib/node_modules and bin, so a second look sees the new package.
set -u

[ $# -ge 2 ] || { echo "npm error the sandbox stand-in needs its version and prefix" >&2; exit 1; }
VERSION=$1
PREFIX=$2
shift 2
case "$0" in */*) HERE=${0%/*} ;; *) HERE=. ;; esac
REGISTRY="$HERE/registry.tsv"
MODULES="$PREFIX/lib/node_modules"
TAB=$(printf '\t')

die() {
  echo "npm error $*" >&2
  exit 1
}

# A package name as npm accepts it: lower case, optionally scoped, never a path.
check_name() {
  case "$1" in
    @*/*/* | */*/* | "" | .* | -* | _* | *[!a-z0-9@/._-]*) die "Invalid package name \"$1\"" ;;
    @*/*) rest=${1#@}; case "${rest%%/*}" in "" | .* | -*) die "Invalid package name \"$1\"" ;; esac ;;
    */* | *@*) die "Invalid package name \"$1\"" ;;
  esac
}

# registry_field NAME COLUMN
registry_field() {
  [ -f "$REGISTRY" ] || return 0
  awk -F "$TAB" -v n="$1" -v c="$2" '$1 == n { print $c; exit }' "$REGISTRY"
}

not_found() {
  echo "npm error code E404" >&2
  die "404 Not Found: '$1' is not in this registry."
}

# split_spec SPEC: sets NAME and WANT ("latest" when no version is given).
split_spec() {
  case "$1" in
    @*@*) rest=${1#@}; NAME="@${rest%%@*}"; WANT=${rest#*@} ;;
    @*) NAME=$1; WANT=latest ;;
    *@*) NAME=${1%%@*}; WANT=${1#*@} ;;
    *) NAME=$1; WANT=latest ;;
  esac
  check_name "$NAME"
}

# resolve NAME WANT: the published version meant, or nothing.
resolve() {
  latest=$(registry_field "$1" 2)
  [ -n "$latest" ] || return 0
  if [ "$2" = latest ]; then
    echo "$latest"
    return 0
  fi
  for v in $(registry_field "$1" 3 | tr ',' ' '); do
    [ "$v" = "$2" ] && { echo "$v"; return 0; }
  done
}

json_string() {
  printf '"%s"' "$(printf '%s' "$1" | sed 's/\\/\\\\/g; s/"/\\"/g')"
}

cmd_view() {
  json=0
  spec=""
  fields=""
  for arg in "$@"; do
    case "$arg" in
      --json) json=1 ;;
      -*) die "Unknown option: $arg" ;;
      *) if [ -z "$spec" ]; then spec=$arg; else fields="$fields $arg"; fi ;;
    esac
  done
  [ -n "$spec" ] || die "Usage: npm view <package> [field…]"
  split_spec "$spec"
  version=$(resolve "$NAME" "$WANT")
  [ -n "$version" ] || not_found "$spec"
  [ -n "$fields" ] || fields=" version"
  count=0
  for field in $fields; do count=$((count + 1)); done
  if [ "$json" = 1 ] && [ "$count" -gt 1 ]; then printf '{\n'; fi
  sep=""
  for field in $fields; do
    case "$field" in
      version) value=$version ;;
      name) value=$NAME ;;
      engines.node) value=$(registry_field "$NAME" 4) ;;
      *) value="" ;;
    esac
    if [ "$json" = 1 ] && [ "$count" -gt 1 ]; then
      printf '%s  %s: %s' "$sep" "$(json_string "$field")" "$(json_string "$value")"
      sep=",
"
    elif [ "$json" = 1 ]; then
      json_string "$value"
      echo
    else
      echo "$value"
    fi
  done
  if [ "$json" = 1 ] && [ "$count" -gt 1 ]; then printf '\n}\n'; fi
}

# Every global of this prefix as "name<TAB>version", read from the packages' manifests.
globals() {
  for manifest in "$MODULES"/*/package.json "$MODULES"/@*/*/package.json; do
    [ -f "$manifest" ] || continue
    echo "$manifest"
  done | while read -r manifest; do
    awk -v OFS="$TAB" '
      /"name"[ ]*:/ && name == "" { line = $0; sub(/.*"name"[ ]*:[ ]*"/, "", line); sub(/".*/, "", line); name = line }
      /"version"[ ]*:/ && version == "" { line = $0; sub(/.*"version"[ ]*:[ ]*"/, "", line); sub(/".*/, "", line); version = line }
      END { if (name != "" && version != "") print name, version }' "$manifest"
  done
}

cmd_outdated() {
  global=0
  for arg in "$@"; do
    case "$arg" in
      -g | --global) global=1 ;;
      --json) ;;
      *) die "Unknown argument: $arg" ;;
    esac
  done
  [ "$global" = 1 ] || die "The sandbox's npm only checks global packages (-g)."
  out=""
  sep=""
  rows=$(globals)
  if [ -n "$rows" ]; then
    while IFS="$TAB" read -r name current; do
      latest=$(registry_field "$name" 2)
      [ -n "$latest" ] && [ "$latest" != "$current" ] || continue
      out="$out$sep  $(json_string "$name"): {
    \"current\": $(json_string "$current"),
    \"wanted\": $(json_string "$latest"),
    \"latest\": $(json_string "$latest"),
    \"dependent\": \"global\",
    \"location\": $(json_string "$MODULES/$name")
  }"
      sep=",
"
    done <<ROWS
$rows
ROWS
  fi
  if [ -z "$out" ]; then
    echo "{}"
    return 0
  fi
  printf '{\n%s\n}\n' "$out"
  # Like npm, the status says that something is outdated.
  return 1
}

cmd_install() {
  global=0
  specs=""
  for arg in "$@"; do
    case "$arg" in
      -g | --global) global=1 ;;
      -*) die "Unknown option: $arg" ;;
      *) specs="$specs $arg" ;;
    esac
  done
  [ "$global" = 1 ] || die "The sandbox's npm only installs global packages (-g)."
  [ -n "$specs" ] || die "Nothing to install."
  for spec in $specs; do
    split_spec "$spec"
    version=$(resolve "$NAME" "$WANT")
    [ -n "$version" ] || not_found "$spec"
    folder="$MODULES/$NAME"
    mkdir -p "$folder/bin" "$PREFIX/bin" || die "Could not write $folder"
    bins=""
    for exe in $(registry_field "$NAME" 5 | tr ',' ' '); do
      case "$exe" in "" | .* | */* | *[!a-z0-9._-]*) continue ;; esac
      printf '#!/bin/sh\necho "%s %s"\n' "$exe" "$version" >"$folder/bin/$exe.js"
      chmod 755 "$folder/bin/$exe.js"
      ln -sfn "../lib/node_modules/$NAME/bin/$exe.js" "$PREFIX/bin/$exe"
      bins="$bins${bins:+,
    }$(json_string "$exe"): $(json_string "bin/$exe.js")"
    done
    {
      printf '{\n  "name": %s,\n  "version": %s' "$(json_string "$NAME")" "$(json_string "$version")"
      [ -z "$bins" ] || printf ',\n  "bin": {\n    %s\n  }' "$bins"
      printf '\n}\n'
    } >"$folder/package.json" || die "Could not write $folder/package.json"
  done
  echo
  echo "added 1 package in 1s"
}

[ $# -gt 0 ] || { echo "npm <command>"; exit 1; }
command=$1
shift
case "$command" in
  --version | -v | version | -version) echo "$VERSION" ;;
  view | info | show) cmd_view "$@" ;;
  outdated) cmd_outdated "$@" ;;
  install | i | add) cmd_install "$@" ;;
  *) die "Unknown command: \"$command\" (the sandbox's npm answers view, outdated and install)" ;;
esac
