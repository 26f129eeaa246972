# Sourced by the codec benchmarks: the release pairs whose largest common file they encode,
# "PACKAGE FROM TO" laid end to end: `small_corpus` (four pairs) and `more_corpus` (the rest); and
# `largest_common_file OLD_DIR NEW_DIR`, the path of the file a pair encodes.
small_corpus=(@esbuild/win32-x64 0.24.0 0.24.2
              @biomejs/cli-win32-x64 2.5.14 2.5.15
              @deno/win32-x64 2.9.5 2.9.6
              typescript 5.6.2 5.6.3)
more_corpus=(@next/swc-win32-x64-msvc 16.5.1 16.5.2
             @oven/bun-windows-x64 1.4.4 1.4.5
             @cloudflare/workerd-windows-64 1.20261211.1 1.20261217.1
             @rspack/binding-win32-x64-msvc 2.3.6 2.3.7
             @rspack/binding-win32-x64-msvc 2.2.9 2.3.1
             @rspack/binding-win32-x64-msvc 1.7.12 2.0.1
             @bufbuild/buf-win32-x64 1.75.0 1.76.0
             @duckdb/node-bindings-win32-x64 1.5.4-r.1 1.5.5-r.5
             @dprint/win32-x64 0.64.3 0.65.0
             @swc/core-win32-x64-msvc 1.16.22 1.16.30
             lightningcss-win32-x64-msvc 1.32.0 1.33.0
             lightningcss-win32-x64-msvc 1.30.1 1.30.2)

largest_common_file() {
  local old_dir=$1 new_dir=$2
  (cd "$old_dir" && find . -type f -printf '%s %P\n') | sort -rn | while read -r _ path; do
    if [ -f "$new_dir/$path" ]; then printf '%s\n' "$path"; return; fi
  done
}
