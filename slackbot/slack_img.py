"""Picture notice: uploads ./img/test1.jpg, the latest photograph, to the channel."""

import sys

sys.dont_write_bytecode = True  # leave no __pycache__ beside the scripts

import slack_common  # noqa: E402  (lies beside this script)

if __name__ == "__main__":
    sys.exit(slack_common.post_picture(slack_common.PICTURE))
