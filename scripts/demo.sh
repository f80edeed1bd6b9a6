#!/usr/bin/env bash
# First run for a new user: shows what the program does with no arguments.
set -u
build=${1:-build}
echo "Running: $build/tavro   (no arguments: the program explains how it is called)"
"$build/tavro"
echo "exit code: $?"
