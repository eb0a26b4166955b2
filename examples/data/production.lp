\ A production plan: how many chairs, tables and desks to make (whole
\ units), whether to rent a second finishing line (20 more hours for a fixed
\ 30) and how many hours of assembly overtime to buy (at most 10, 2.5 each),
\ to maximize the profit.
Maximize
 profit: 12 chairs + 20 tables + 18 desks - 30 rent - 2.5 overtime
Subject To
 assembly: 2 chairs + 4 tables + 3 desks - overtime <= 40
 finishing: 3 chairs + 2 tables + 4 desks - 20 rent <= 30
 wood: 4 chairs + 6 tables + 5 desks <= 80
Bounds
 0 <= overtime <= 10
 desks <= 6
Binary
 rent
General
 chairs tables desks
End
