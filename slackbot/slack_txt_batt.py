"""Battery notice: the battery is low."""

import sys

sys.dont_write_bytecode = True  # leave no __pycache__ beside the scripts

import slack_common  # noqa: E402  (lies beside this script)

TEXT = "注意: バッテリー残量が少なくなっています"

if __name__ == "__main__":
    sys.exit(slack_common.post_text(TEXT))
