# Sourced by the build scripts: lets a checkout in any folder reuse what an
# earlier build of the same code compiled into ccache.
#
# ccache rewrites paths under the base folder to relative ones before it
# hashes a command, and with NOHASHDIR leaves the working folder out of the
# hash; the build passes -ffile-prefix-map=<root>=. so that neither the debug
# information nor __FILE__ names the folder either. A fresh clone in another
# folder (as CI makes) then hits the cache of the last run.
#
# The test command's three builds (plain, sanitizer, fuzz) fill about
# 0.2 GB of cache (line tables only, compressed), but a developer's
# full-debug builds in a few checkouts fill gigabytes beside them; 8 GB keeps the test command's last
# run from being pushed out by a day of those.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root}
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-true}
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-8G}
