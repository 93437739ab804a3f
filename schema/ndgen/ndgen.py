"""Run the generator as a script: python3 schema/ndgen/ndgen.py <source_dir> <out_dir>."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

from ndgen.driver import main  # noqa: E402

if __name__ == "__main__":
    sys.exit(main())
