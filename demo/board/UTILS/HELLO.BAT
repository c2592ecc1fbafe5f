@echo off
echo Hello from the board
