// The key-code display: every key pressed shown as its code in hexadecimal.
#pragma once

// Shows "0", then the code of every key pressed, until Esc.
void show_key_codes();
