#!/usr/bin/env bash
# The stage fixture: installs the build under test with the prefix /usr into $CHECK_STAGE, as a
# package build stages it, for the checks of the installed files.
# shellcheck source-path=SCRIPTDIR
. "$(dirname "$0")/init.sh"
rm -rf "$CHECK_STAGE"
DESTDIR=$CHECK_STAGE quietly cmake --install "$CHECK_BUILD" --prefix /usr ${CHECK_CONFIG:+--config "$CHECK_CONFIG"}
