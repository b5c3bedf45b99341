"""The two ways a row can go wrong: a fault of the set-up, and an expectation that did not hold."""


class HarnessError(Exception):
    """A fault of the set-up (missing wine or build piece, a bad row): fails loudly."""


class Failure(Exception):
    """An expectation of a row that did not hold."""
