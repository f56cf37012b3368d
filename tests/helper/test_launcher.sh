#!/bin/sh
# Stands in for pkexec in the tests: notes each start in the file named
# first, then becomes the command that follows.
log=$1
shift
echo "started $*" >>"$log"
exec "$@"
