#!/bin/sh
# Runs the bench from two build folders one after the other and prints their lines side by side:
#   bench/slowdevice/compare.sh BEFORE_BUILD AFTER_BUILD [freshness]
set -e
before="$1/bench/slowdevice/slowdevice_bench"
after="$2/bench/slowdevice/slowdevice_bench"
shift 2
export QT_QPA_PLATFORM=offscreen
echo "before: $before"
umockdev-wrapper "$before" "$@" 2>/dev/null | sed 's/^/before /'
echo "after: $after"
umockdev-wrapper "$after" "$@" 2>/dev/null | sed 's/^/after  /'
