"""Over notice: the sensor's over condition was seen."""

import sys

sys.dont_write_bytecode = True  # leave no __pycache__ beside the scripts

import slack_common  # noqa: E402  (lies beside this script)

TEXT = "警報: センサーがオーバー状態を検知しました"

if __name__ == "__main__":
    sys.exit(slack_common.post_text(TEXT))
