"""End-to-end tour of quorvex on the home-equity loans of examples/data/hmeq.csv."""
import pathlib

import pandas as pd

from quorvex.Glosset import Glosset

DATA = pathlib.Path(__file__).resolve().parent / "data" / "hmeq.csv"


def main():
    data = pd.read_csv(DATA)
    print(f"hmeq: {data.shape[0]} rows x {data.shape[1]} columns")
    print(f"message mapping: {len(Glosset)} entries")


if __name__ == "__main__":
    main()
