#!/bin/sh
# Runs the bootstrap classes' JUnit tests on one JDK: run_junit.sh JDK_HOME CLASSES_DIR JUNIT_JAR
# BOOTSTRAP_DIR FIXTURES_DIR BUILDER FORMAT_H. The bootstrap classes are also on the boot class
# path, as the launcher defines them in the boot loader; FORMAT_H is the format contract whose
# table names them. Fails (saying so) when that JDK is absent, when no test ran, and when one was
# skipped.
jdk=$1 classes=$2 junit=$3 bootstrap=$4 fixtures=$5 builder=$6 format=$7
if [ ! -x "$jdk/bin/java" ]; then
  echo "no JDK at $jdk" >&2
  exit 1
fi
"$jdk/bin/java" -version 2>&1 | head -1
# Without LOCALAPPDATA, as on Linux: the class path files' cache then goes under user.home, which
# the tests point at a folder of their own. A test or container that was skipped (disabled) or
# aborted (an assumption that did not hold) fails the run: either would drop coverage unseen.
out=$(mktemp)
trap 'rm -f "$out"' EXIT
env -u LOCALAPPDATA "$jdk/bin/java" -Xbootclasspath/a:"$bootstrap" -Dquorvel.bootstrap.dir="$bootstrap" -Dquorvel.fixtures.dir="$fixtures" \
  -Dquorvel.builder="$builder" -Dquorvel.format="$format" \
  -cp "$junit:$classes" org.junit.platform.console.ConsoleLauncher \
  --disable-banner --disable-ansi-colors --details=summary --details-theme=ascii \
  --fail-if-no-tests --scan-class-path "$classes" >"$out" 2>&1
status=$?
cat "$out"
if grep -Eq '\[ *[1-9][0-9]* (tests|containers) (skipped|aborted)' "$out"; then
  echo "tests were skipped or aborted: every test must run (see the summary above)" >&2
  status=1
fi
exit $status
