#!/bin/sh
# Greets whoever runs it.
echo "Hello from the unpacked sample, ${USER:-friend}!"
