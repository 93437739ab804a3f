"""Errors of the schema source, each naming its file and line."""


class SchemaError(Exception):
    """All problems found in the source; str() gives one "file:line: message" per line."""

    def __init__(self, problems):
        self.problems = sorted(problems, key=lambda p: (p[0], p[1], p[2]))
        super().__init__("\n".join("%s:%d: %s" % p for p in self.problems))


class Problems:
    """Collects problems so that one run reports all of them."""

    def __init__(self):
        self.items = []

    def add(self, file, line, message):
        self.items.append((file, line, message))

    def raise_if_any(self):
        if self.items:
            raise SchemaError(self.items)
