#!/usr/bin/env python3
"""Checks that a subsystem library still compiles as a unity build.

    scripts/check-unity-build.py BUILD_DIR TARGET [--compiler CXX] [--batch-size N] [-- OPTION...]

Reads BUILD_DIR/compile_commands.json (any build tree of the project, unity
or not), takes the sources of the static library TARGET (vorlan_core, ...)
in the order the target lists them, and merges them the way CMake's unity
build does: batches of N sources (CMake's default 8), each one translation
unit that includes its sources one after the other. The sources CMake leaves
out of a unity build are left out here too: generated ones (outside the
source tree) and those compiled with flags of their own. Each batch is then
compiled with -fsyntax-only, the target's own flags and the OPTIONs the
unity build adds, so that clashing file-scope names (two constants or
helpers of one name in two sources of a batch) fail in seconds, without
building. --batch-size 0 merges the whole library into one batch.

The compiler is the tree's own (its warnings are those of the real unity
build) unless --compiler names another one.
"""
import argparse
import collections
import json
import os
import shlex
import subprocess
import sys
import tempfile


def parse_args():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build_dir")
    parser.add_argument("target")
    parser.add_argument("--compiler", help="compiler to run instead of the tree's own")
    parser.add_argument("--batch-size", type=int, default=8, help="sources per unity file (CMake's default 8), 0 for all")
    parser.add_argument("--source-dir", help="the project's root (default: the parent of this script's folder)")
    # Everything after "--" is a compiler option, whatever its spelling.
    argv = sys.argv[1:]
    options = argv[argv.index("--") + 1:] if "--" in argv else []
    args = parser.parse_args(argv[:argv.index("--")] if "--" in argv else argv)
    args.options = options
    return args


def split_command(entry):
    if "arguments" in entry:
        return list(entry["arguments"])
    return shlex.split(entry["command"])


def compiler_index(arguments):
    """Where the compiler stands in a command: a launcher (ccache, or
    "cmake -E env ... ccache") may come first."""
    for index, argument in enumerate(arguments):
        name = os.path.basename(argument)
        if "ccache" not in name and any(key in name for key in ("g++", "c++", "clang++")):
            return index
    return 0


def flags_of(arguments, source):
    """The compile command without the compiler, the object, the dependency
    file and the source: what the merged sources of one target share."""
    flags = []
    skip = False
    for argument in arguments[1:]:
        if skip:
            skip = False
            continue
        if argument in ("-o", "-MF", "-MT", "-MQ"):
            skip = True
            continue
        if argument in ("-c", "-MD", "-MMD", source):
            continue
        flags.append(argument)
    return flags


def main():
    args = parse_args()
    source_dir = os.path.realpath(args.source_dir or os.path.join(os.path.dirname(__file__), ".."))
    build_dir = os.path.realpath(args.build_dir)
    with open(os.path.join(build_dir, "compile_commands.json"), encoding="utf-8") as handle:
        entries = json.load(handle)
    marker = "CMakeFiles/" + args.target + ".dir/"
    sources = []  # (path, directory, flags) in the target's order
    compiler = None
    for entry in entries:
        arguments = split_command(entry)
        if not any(marker in argument for argument in arguments):
            continue
        path = os.path.realpath(os.path.join(entry["directory"], entry["file"]))
        if not path.endswith((".cpp", ".cc", ".cxx")):
            continue
        arguments = arguments[compiler_index(arguments):]
        if compiler is None:
            compiler = arguments[0]
        sources.append((path, entry["directory"], flags_of(arguments, entry["file"])))
    if not sources:
        print("no source of target %s in %s/compile_commands.json" % (args.target, args.build_dir))
        return 2

    # The target's shared flags are those of most of its sources; a source
    # with flags of its own, or generated into the build tree, stays out.
    common = collections.Counter(tuple(flags) for _, _, flags in sources).most_common(1)[0][0]
    directory = sources[0][1]
    merged = []
    for path, _, flags in sources:
        generated = path.startswith(build_dir + os.sep) or not path.startswith(source_dir + os.sep)
        if tuple(flags) != common or generated:
            print("left out: " + os.path.relpath(path, source_dir))
            continue
        merged.append(path)
    size = args.batch_size if args.batch_size > 0 else len(merged)
    batches = [merged[i:i + size] for i in range(0, len(merged), size)]

    failed = 0
    with tempfile.TemporaryDirectory(prefix="unity-check-") as scratch:
        for number, batch in enumerate(batches):
            unity = os.path.join(scratch, "unity_%d_cxx.cxx" % number)
            with open(unity, "w", encoding="utf-8") as handle:
                handle.write("/* generated by check-unity-build.py */\n")
                for path in batch:
                    handle.write("#include \"%s\"\n" % path)
            command = [args.compiler or compiler] + list(common) + args.options + ["-fsyntax-only", unity]
            result = subprocess.run(command, cwd=directory, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                    text=True, check=False)
            names = ", ".join(os.path.relpath(path, source_dir) for path in batch)
            if result.returncode != 0:
                failed += 1
                print("FAILED %s batch %d: %s" % (args.target, number, names))
                print(result.stdout)
            else:
                print("ok %s batch %d (%d sources)" % (args.target, number, len(batch)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
