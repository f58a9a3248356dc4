To copy a cost line into your estimate, select it in the costbook window and drag it into the estimate window, or use Copy and Paste.
Movie:-h Copy and Paste
=====
The markup of an estimate is set in its totals section. Change the percentage there and every total follows.
Movie:-h Markup
=====
Split Window shows the costbook and the estimate one above the other, so you can see both while you work.
Movie:-h Split Screen
=====
Type a keyword into the costbook index to find every page that mentions it.
Movie:-h The Index
=====
Undo takes back your changes to an estimate one step at a time.
Movie:-h Undo
=====
Your own prices go into a user costbook. They stay when you install a new costbook, and you can migrate them to the next year's book.
Movie:-h New User Costbook
=====
Save As writes your estimate as plain text, comma-separated or tab-separated values for a spreadsheet or word processor.
Movie:-h Save in a Different Format
=====
