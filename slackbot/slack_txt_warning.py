"""Warning notice: a person was detected."""

import sys

sys.dont_write_bytecode = True  # leave no __pycache__ beside the scripts

import slack_common  # noqa: E402  (lies beside this script)

TEXT = "警告: 人を検知しました"

if __name__ == "__main__":
    sys.exit(slack_common.post_text(TEXT))
