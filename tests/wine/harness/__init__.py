"""Wine scenario harness: prefixes, executables with chosen resources, and the scenario runner.

A scenario file (tests/wine/scenarios/NAME.py) holds ROWS, a list of rows made by Scenario, one
per scenario (see tests/wine/README.md for every key). `run.py FILE [-k PATTERN]` runs the rows of
one file in a prefix copy of its own and prints one line per row and "N passed, N failed".

The modules, one concern each: values (what rows are written with), rows (keys, defaults, the
row builder), build_tree (where the build lies), wine (calling wine), prefixes, relink (launchers
with chosen resources), registry, starts (the box watcher), events (the double's log and its
checks), context (what a row's script uses), runner (running and checking rows), jdks (the real JDKs behind the bridge), messages (the
launcher's message texts as rows expect them).
"""
from .build_tree import Build
from .context import Context
from .errors import Failure, HarnessError
from .events import (E, NoLog, has_event, in_order, matches, no_double, no_event, options_equal, read_events,
                     same_array)
from .jdks import real_jdks
from .messages import MESSAGES, message
from .prefixes import Prefix, base_prefix, japanese_locale
from .rows import DEFAULTS, Scenario, load_rows, preset
from .runner import Runner, compare_boxes
from .starts import Box, StartResult, command_line, quote_argument
from .values import (ANY, BOX_DEMO, DOUBLE_JVM, DOUBLE_SPLASH, FOLDER, NO_VERSION, Copy, D, Raw,
                     RawW, jre_layout)
from .wine import run_logged, to_wine_path
