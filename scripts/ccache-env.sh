# Sourced by the build scripts: lets a checkout in any folder reuse what an
# earlier build of the same code compiled into ccache.
#
# ccache rewrites paths under the base folder to relative ones before it
# hashes a command, and with NOHASHDIR leaves the working folder out of the
# hash; the build passes -ffile-prefix-map=<root>=. so that neither the debug
# information nor __FILE__ names the folder either. A fresh clone in another
# folder (as CI makes) then hits the cache of the last run.
#
# The cache holds the plain, the sanitizer and the fuzz build at once
# (about 2.5 GB compressed); 8 GB leaves room for a few generations of each.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root}
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-true}
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-8G}
